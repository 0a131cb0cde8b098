// Scripted dialog answers (NORVU_TEST_DIALOGS=<file>).
//
// Format of the file: one answer per line, "<kind> <JSON reply>", used in the
// order the dialogs are asked; kind is open, save, message, ask or confirm:
//   confirm true
//   open "/tmp/vault"
//   open ["/a.md","/b.md"]
//   open null            (cancelled)
//   message null
// Blank lines and lines starting with "#" are skipped. A dialog waits until
// its line exists, so a test can answer at a time of its choosing. An answer
// whose kind differs from the dialog asked rejects that dialog's command.
// Every dialog asked is appended to "<file>.log" as a JSON line
// {"kind": ..., "args": {...}} with the command's arguments.
import { appendFileSync, existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';

export class DialogScript {
  constructor(file) {
    this.file = file;
    writeFileSync(file, '');
  }

  answer(kind, reply) {
    appendFileSync(this.file, `${kind} ${JSON.stringify(reply)}\n`);
  }

  // Answer lines in the file, in order.
  answers() {
    return readFileSync(this.file, 'utf8').split('\n').filter((l) => l.trim() && !l.startsWith('#'));
  }

  // For tests that share one app: a dialog still waiting gets a neutral
  // answer, and answers no dialog took are dropped, so the next test's
  // answers meet its own dialogs.
  settle() {
    const asked = this.asked();
    const answers = this.answers();
    if (answers.length > asked.length) {
      // written aside and moved in, so the app never reads half a file
      const tmp = `${this.file}.tmp`;
      writeFileSync(tmp, answers.slice(0, asked.length).map((l) => `${l}\n`).join(''));
      renameSync(tmp, this.file);
    }
    const neutral = { confirm: false, ask: false, message: null, open: null, save: null };
    for (const d of asked.slice(answers.length)) this.answer(d.kind, neutral[d.kind] ?? null);
  }

  asked() {
    const log = `${this.file}.log`;
    if (!existsSync(log)) return [];
    return readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }
}
