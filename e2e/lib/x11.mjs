// Closes a top-level window as a window manager's close button does: a
// WM_DELETE_WINDOW client message, sent over the X protocol itself. The test
// display has no window manager, and `xdotool windowclose` destroys the
// window under the app instead of asking it to close.
import { createConnection } from 'node:net';

// A connection that reads replies by length, in order.
function connect(display) {
  const n = /^:(\d+)/.exec(display ?? '')?.[1];
  if (n === undefined) throw new Error(`not a local display: ${display}`);
  const sock = createConnection(`/tmp/.X11-unix/X${n}`);
  let buf = Buffer.alloc(0);
  let want = null;
  const take = () => {
    if (!want || buf.length < want.len) return;
    const out = buf.subarray(0, want.len);
    buf = buf.subarray(want.len);
    const { resolve } = want;
    want = null;
    resolve(out);
  };
  sock.on('data', (d) => {
    buf = Buffer.concat([buf, d]);
    take();
  });
  const closed = new Promise((_, reject) => {
    sock.on('error', reject);
    sock.on('close', () => reject(new Error('the X server closed the connection')));
  });
  closed.catch(() => {});
  const read = (len) =>
    Promise.race([
      new Promise((resolve) => {
        want = { len, resolve };
        take();
      }),
      closed,
    ]);
  return { sock, read };
}

// `window` is the window id (as xdotool prints it); the display is DISPLAY,
// a local X server that asks for no authorisation (the suite's Xvfb).
export async function closeWindow(window, display = process.env.DISPLAY) {
  const { sock, read } = connect(display);
  try {
    // Set-up: little-endian, protocol 11.0, no authorisation.
    sock.write(Buffer.from([0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0]));
    const head = await read(8);
    if (head[0] !== 1) throw new Error('the X server refused the connection');
    await read(head.readUInt16LE(6) * 4);

    const atom = async (name) => {
      const bytes = Buffer.from(name, 'latin1');
      const req = Buffer.alloc(8 + Math.ceil(bytes.length / 4) * 4);
      req[0] = 16; // InternAtom
      req.writeUInt16LE(req.length / 4, 2);
      req.writeUInt16LE(bytes.length, 4);
      bytes.copy(req, 8);
      sock.write(req);
      const reply = await read(32);
      if (reply[0] !== 1) throw new Error(`InternAtom ${name} failed with X error ${reply[1]}`);
      return reply.readUInt32LE(8);
    };
    const protocols = await atom('WM_PROTOCOLS');
    const del = await atom('WM_DELETE_WINDOW');

    const req = Buffer.alloc(44);
    req[0] = 25; // SendEvent, to the window's owner
    req.writeUInt16LE(11, 2);
    req.writeUInt32LE(Number(window), 4);
    const ev = req.subarray(12);
    ev[0] = 33; // ClientMessage
    ev[1] = 32;
    ev.writeUInt32LE(Number(window), 4);
    ev.writeUInt32LE(protocols, 8);
    ev.writeUInt32LE(del, 12);
    sock.write(req);
    // GetInputFocus: its reply comes after any error of the send.
    sock.write(Buffer.from([43, 0, 1, 0]));
    const reply = await read(32);
    if (reply[0] !== 1) throw new Error(`SendEvent failed with X error ${reply[1]}`);
  } finally {
    sock.destroy();
  }
}
