// Test helper: the file commands over a real temporary folder, answered the way the back end answers.
/// <reference types="node" />
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

type Args = Record<string, unknown>;

export interface TestVault {
  root: string;
  vault: string;
  handlers: Record<string, (args: Args) => unknown>;
  /** Relative paths of every file below the vault, sorted. */
  files: () => string[];
  read: (rel: string) => string;
  write: (rel: string, text: string) => void;
  /** Folders (relative) the scan treats as links out of the vault: not entered, not reported. */
  linkedOut: Set<string>;
  /** Files (relative) the scan reports as unreadable. */
  unreadable: Set<string>;
  /** Runs before each command is answered; return a promise to hold it up. */
  before: { hook: ((cmd: string, args: Args) => unknown) | null };
  remove: () => void;
}

const lower = (s: string) => s.toLowerCase();

export function makeTestVault(): TestVault {
  const root = mkdtempSync(path.join(tmpdir(), 'norvu-tasks-'));
  const vault = path.join(root, 'vault');
  mkdirSync(vault);
  const before: TestVault['before'] = { hook: null };
  const linkedOut = new Set<string>();
  const unreadable = new Set<string>();
  const answer =
    (cmd: string, fn: (args: Args) => unknown) =>
    async (args: Args): Promise<unknown> => {
      await before.hook?.(cmd, args);
      return fn(args);
    };
  const p = (args: Args, key = 'path') => args[key] as string;

  const handlers: TestVault['handlers'] = {
    read_directory: answer('read_directory', (args) => {
      const dir = p(args);
      if (!existsSync(dir)) throw `Path does not exist: ${dir}`;
      return readdirSync(dir, { withFileTypes: true })
        .filter((d) => !d.name.startsWith('.'))
        .map((d) => ({ name: d.name, path: `${dir}/${d.name}`, is_dir: d.isDirectory(), children: null }))
        .sort((a, b) => (a.is_dir !== b.is_dir ? (a.is_dir ? -1 : 1) : lower(a.name) < lower(b.name) ? -1 : 1));
    }),
    // The back end's walk, without its link rules (these tests hold no links).
    scan_item_folders: answer('scan_item_folders', (args) => {
      const root = args.vault as string;
      const out: { path: string; is_dir: boolean; content: string | null; error: string | null }[] = [];
      const file = (full: string) =>
        unreadable.has(path.relative(vault, full))
          ? { path: full, is_dir: false, content: null, error: 'Failed to read file: denied' }
          : { path: full, is_dir: false, content: readFileSync(full, 'utf8'), error: null };
      const walk = (dir: string) => {
        const entries = readdirSync(dir, { withFileTypes: true })
          .filter((d) => !d.name.startsWith('.') && (d.isDirectory() || (d.isFile() && d.name.endsWith('.md'))))
          .sort((a, b) =>
            a.isDirectory() !== b.isDirectory() ? (a.isDirectory() ? -1 : 1) : lower(a.name) < lower(b.name) ? -1 : 1,
          );
        for (const d of entries) {
          const full = `${dir}/${d.name}`;
          if (d.isDirectory()) {
            out.push({ path: full, is_dir: true, content: null, error: null });
            walk(full);
          } else {
            out.push(file(full));
          }
        }
      };
      for (const rel of args.folders as string[]) {
        if (linkedOut.has(rel)) continue;
        const dir = `${root}/${rel}`;
        mkdirSync(dir, { recursive: true });
        out.push({ path: dir, is_dir: true, content: null, error: null });
        walk(dir);
      }
      return out;
    }),
    read_file: answer('read_file', (args) => {
      try {
        return readFileSync(p(args), 'utf8');
      } catch {
        throw 'Failed to read file: No such file or directory (os error 2)';
      }
    }),
    write_file: answer('write_file', (args) => {
      mkdirSync(path.dirname(p(args)), { recursive: true });
      writeFileSync(p(args), args.content as string);
      return null;
    }),
    create_file: answer('create_file', (args) => {
      if (existsSync(p(args))) throw 'File already exists';
      mkdirSync(path.dirname(p(args)), { recursive: true });
      writeFileSync(p(args), (args.content as string) ?? '');
      return null;
    }),
    create_directory: answer('create_directory', (args) => {
      mkdirSync(p(args), { recursive: true });
      return null;
    }),
    delete_file: answer('delete_file', (args) => {
      if (!existsSync(p(args))) throw 'File does not exist';
      rmSync(p(args), { recursive: true });
      return null;
    }),
  };

  const files = () => {
    const out: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const full = path.join(dir, name);
        if (statSync(full).isDirectory()) walk(full);
        else out.push(path.relative(vault, full));
      }
    };
    walk(vault);
    return out.sort();
  };

  return {
    root,
    vault,
    handlers,
    files,
    before,
    linkedOut,
    unreadable,
    read: (rel) => readFileSync(path.join(vault, rel), 'utf8'),
    write: (rel, text) => {
      mkdirSync(path.dirname(path.join(vault, rel)), { recursive: true });
      writeFileSync(path.join(vault, rel), text);
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}
