// What a test folder holds, for checks of what the app wrote.
import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';

/** Every file below `dir`, as sorted paths relative to it. */
export function filesBelow(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const full = path.join(d, name);
      // (a file the app moves may be gone between the listing and its stat)
      const stat = statSync(full, { throwIfNoEntry: false });
      if (!stat) continue;
      if (stat.isDirectory()) walk(full);
      else out.push(path.relative(dir, full));
    }
  };
  walk(dir);
  return out.sort();
}
