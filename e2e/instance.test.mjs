// One running instance per session bus: a launch while the previous
// instance is quitting must not hand itself to it, and opens its own window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appBinary, appEnv, bundleId, launchApp, makeDirs, removeDirs, runAppProcess, startBus } from './lib/app.mjs';
import { ensureDisplay } from './lib/display.mjs';

// Resolves once `stream` has printed a line matching `re`.
function lineMatching(stream, re) {
  return new Promise((resolve, reject) => {
    let buf = '';
    const onData = (d) => {
      buf += d;
      const line = buf.split('\n').find((l) => re.test(l));
      if (line === undefined) return;
      stream.off('data', onData);
      resolve(line);
    };
    stream.on('data', onData);
    stream.once('end', () => reject(new Error(`no line matching ${re}; got ${JSON.stringify(buf.slice(-500))}`)));
  });
}

const exited = (proc) =>
  proc.exitCode !== null || proc.signalCode !== null ? Promise.resolve() : new Promise((r) => proc.once('exit', r));

// A bus with a monitor of the calls routed to the instance's name.
async function watchedBus() {
  const { bus, address } = await startBus();
  const monitor = spawn('dbus-monitor', ['--address', address, `type='method_call',destination='${bundleId}'`], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  await lineMatching(monitor.stdout, /^signal .*NameAcquired/);
  const called = () => lineMatching(monitor.stdout, /^method call .*destination=com\.kestrelmoorlab\.norvu /);
  return { address, called, stop: () => { monitor.kill(); bus.kill(); } };
}

// The first instance, started directly; `probe` is its NORVU_BENCH_PROBE.
function startFirst(dirs, address, probe) {
  return spawn(appBinary, [], {
    env: { ...appEnv(dirs), DBUS_SESSION_BUS_ADDRESS: address, NORVU_BENCH_PROBE: probe },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
}

async function withInstances(body) {
  await ensureDisplay();
  const bus = await watchedBus();
  const dirs = await makeDirs();
  const ctx = { bus, dirs, first: null, second: null };
  try {
    await body(ctx);
  } finally {
    if (ctx.first && ctx.first.exitCode === null && ctx.first.signalCode === null) {
      ctx.first.kill('SIGKILL');
      await exited(ctx.first);
    }
    await ctx.second?.close();
    bus.stop();
    await removeDirs(dirs);
  }
}

async function opensItsOwnWindow(app) {
  assert.equal(await app.invoke('plugin:app|name'), 'Norvu');
  assert.equal(await app.driver.getTitle(), 'Norvu');
}

test('a launch that reached an instance which then went away opens its own window', async () => {
  await withInstances(async (ctx) => {
    // up and answering, then held still: it owns the name but answers nobody
    ctx.first = startFirst(ctx.dirs, ctx.bus.address, 'startup');
    await lineMatching(ctx.first.stdout, /^\[bench\] startup /);
    ctx.first.kill('SIGSTOP');
    const called = ctx.bus.called();
    const launching = launchApp({ busAddress: ctx.bus.address });
    await called;
    // the launch is waiting on it: now it goes away
    ctx.first.kill('SIGKILL');
    await exited(ctx.first);
    ctx.second = await launching;
    await opensItsOwnWindow(ctx.second);
  });
});

test('a launch right after the previous instance closed opens its own window', async () => {
  await withInstances(async (ctx) => {
    // measures one round trip and quits on its own
    ctx.first = startFirst(ctx.dirs, ctx.bus.address, 'roundtrip:1');
    await lineMatching(ctx.first.stdout, /^\[bench\] roundtrip /);
    ctx.second = await launchApp({ busAddress: ctx.bus.address });
    await opensItsOwnWindow(ctx.second);
    await exited(ctx.first);
  });
});

// The startup id on the window itself, as the window manager reads it.
function windowStartupIds(env) {
  const windows = execFileSync('xdotool', ['search', '--name', '^Norvu$'], { env }).toString().trim().split('\n');
  return windows.map((w) => execFileSync('xprop', ['-id', w, '_NET_STARTUP_ID'], { env }).toString().trim());
}

test('a second launch hands its startup id to the running window, with or without a link', async () => {
  const app = await launchApp();
  try {
    for (const [n, args] of [[1, []], [2, ['norvu://elsewhere?from=launcher']]]) {
      const id = `norvu-e2e-${process.pid}-${n}_TIME${4000 + n}`;
      const second = await runAppProcess(args, { ...app.env, DESKTOP_STARTUP_ID: id });
      assert.equal(second.code, 0, second.stderr);
      let seen = [];
      await app.driver.wait(
        async () => (seen = windowStartupIds(app.env)).includes(`_NET_STARTUP_ID(UTF8_STRING) = "${id}"`),
        20000,
        () => `the window never carried ${id}: ${JSON.stringify(seen)}`,
      );
    }
  } finally {
    await app.close();
  }
});
