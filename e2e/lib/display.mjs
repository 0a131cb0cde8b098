// An X display for the app: the one in DISPLAY, else a private Xvfb for this
// process (node --test runs each file in a process of its own, so every test
// file gets its own display and no window takes the pointer or the keyboard
// from another file's).
import { spawn } from 'node:child_process';

let started = null;

export async function ensureDisplay() {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  if (!started) {
    started = new Promise((resolve, reject) => {
      const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      xvfb.unref();
      process.on('exit', () => xvfb.kill());
      // The number ends with a newline; a chunk may end before it.
      let buf = '';
      xvfb.stdout.on('data', (d) => {
        buf += d;
        const nl = buf.indexOf('\n');
        if (nl < 0) return;
        const n = buf.slice(0, nl).trim();
        if (!/^\d+$/.test(n)) {
          reject(new Error(`Xvfb gave no display number: ${JSON.stringify(buf)}`));
          return;
        }
        process.env.DISPLAY = `:${n}`;
        resolve(process.env.DISPLAY);
      });
      xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    });
  }
  return started;
}
