// Reads each runner's log (and its .rc exit status beside it) and prints one
// line "N passed, N failed, N skipped" over all of them. Exits non-zero when a
// suite failed, exited non-zero, or ran nothing. A check without tests of its
// own (the type check) counts as one: passed when it exited 0.
//   node tools/test-summary.mjs ctest:<log> vitest:<log> typecheck:<log> node:<log>
import { existsSync, readFileSync } from 'node:fs';

const parsers = {
  ctest(text) {
    const m = [...text.matchAll(/(\d+)% tests passed, (\d+) tests? failed out of (\d+)/g)].pop();
    if (!m) return null;
    const failed = Number(m[2]);
    const total = Number(m[3]);
    const skipped = (text.match(/\(Skipped\)\s*$/gm) || []).length;
    const disabled = (text.match(/\(Disabled\)\s*$/gm) || []).length;
    return { passed: total - failed - skipped - disabled, failed, skipped: skipped + disabled };
  },
  vitest(text) {
    const m = [...text.replace(/\x1b\[[0-9;]*m/g, '').matchAll(/^\s*Tests\s+(.+?)\s*\((\d+)\)\s*$/gm)].pop();
    if (!m) return null;
    const count = (word) => Number((m[1].match(new RegExp(`(\\d+) ${word}`)) || [0, 0])[1]);
    return { passed: count('passed'), failed: count('failed'), skipped: count('skipped') + count('todo') };
  },
  typecheck(text, rc) {
    return rc === 0 ? { passed: 1, failed: 0, skipped: 0 } : { passed: 0, failed: 1, skipped: 0 };
  },
  node(text) {
    const plain = text.replace(/\x1b\[[0-9;]*m/g, '');
    const last = (key) => {
      const m = [...plain.matchAll(new RegExp(`^[ℹ#]\\s*${key} (\\d+)\\s*$`, 'gm'))].pop();
      return m ? Number(m[1]) : null;
    };
    const pass = last('pass');
    const fail = last('fail');
    if (pass === null || fail === null) return null;
    return { passed: pass, failed: fail + (last('cancelled') ?? 0), skipped: (last('skipped') ?? 0) + (last('todo') ?? 0) };
  },
};

let passed = 0;
let failed = 0;
let skipped = 0;
let bad = false;
for (const arg of process.argv.slice(2)) {
  const [kind, file] = [arg.slice(0, arg.indexOf(':')), arg.slice(arg.indexOf(':') + 1)];
  const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
  const rcFile = file.replace(/\.log$/, '.rc');
  const rc = existsSync(rcFile) ? Number(readFileSync(rcFile, 'utf8').trim()) : 1;
  const r = parsers[kind](text, rc);
  if (!r) {
    console.log(`[${kind}] no test summary found (exit status ${rc})`);
    failed += 1;
    bad = true;
    continue;
  }
  console.log(`[${kind}] passed ${r.passed}, failed ${r.failed}, skipped ${r.skipped} (exit status ${rc})`);
  if (r.passed + r.failed === 0) {
    console.log(`[${kind}] ran no test`);
    bad = true;
  }
  if (rc !== 0 && r.failed === 0) {
    // The runner failed without a failed test (crash, build error): count it.
    failed += 1;
    bad = true;
  }
  passed += r.passed;
  failed += r.failed;
  skipped += r.skipped;
  if (r.failed > 0) bad = true;
}
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(bad || failed > 0 ? 1 : 0);
