// An X display for the app: the one in DISPLAY, else a private Xvfb.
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
      xvfb.stdout.on('data', (d) => {
        const n = String(d).trim();
        process.env.DISPLAY = `:${n}`;
        process.on('exit', () => xvfb.kill());
        resolve(process.env.DISPLAY);
      });
      xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    });
  }
  return started;
}
