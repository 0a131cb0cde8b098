import { describe, expect, it } from 'vitest';
import { splitBlocks, createParseBudget, createTimeBudget } from './markdownBlocks';
import { buildAnswers, canSubmit, chooseOption, chooseOther, noChoice, optionMark } from './questionForm';
import {
  formatElapsed,
  getToolLabel,
  getToolSummary,
  resultPreview,
  shortenToolPath,
  toolIconKey,
} from './toolDisplay';

describe('tool labels', () => {
  const c41 = 'a'.repeat(41);
  const c40 = 'b'.repeat(40);
  it.each([
    ['Read', { file_path: 'C:\\work\\notes\\day.md' }, 'Read: .../notes/day.md'],
    ['Read', { path: '/a/b' }, 'Read: /a/b'],
    ['Read', { path: '/a/b/c' }, 'Read: .../b/c'],
    ['Read', {}, 'Read: file'],
    ['Write', { file_path: '', path: 'x.md' }, 'Write: x.md'],
    ['StrReplace', { file_path: 'a/b.md' }, 'Edit: a/b.md'],
    ['Bash', { command: c41 }, `Bash: ${'a'.repeat(40)}...`],
    ['Shell', { command: c40 }, `Bash: ${c40}`],
    ['Bash', {}, 'Bash: command'],
    ['Glob', { pattern: '*.md' }, 'Glob: *.md'],
    ['Glob', {}, 'Glob: files'],
    ['Grep', {}, 'Grep: pattern'],
    ['WebSearch', { query: 'q' }, 'WebSearch: q'],
    ['WebFetch', {}, 'WebFetch: url'],
    ['LS', {}, 'LS: .'],
    ['Task', { prompt: 'p' }, 'Task: p'],
    ['TodoWrite', { todos: [{ status: 'completed' }, { status: 'pending' }, {}] }, 'Tasks (1/3)'],
    ['TodoWrite', {}, 'Tasks'],
    ['SemanticSearch', {}, 'Search: query'],
    ['Skill', { skill: 'pdf' }, 'Skill: pdf'],
    ['Mystery', { x: 1 }, 'Mystery'],
  ])('%s %j → %s', (name, input, label) => {
    expect(getToolLabel(name, input)).toBe(label);
  });

  it.each([
    ['Read', 'file-text'],
    ['Edit', 'file-pen'],
    ['Shell', 'terminal'],
    ['AttemptCompletion', 'check-circle'],
    ['toString', 'wrench'],
    ['Unknown', 'wrench'],
  ])('icon of %s is %s', (name, key) => {
    expect(toolIconKey(name)).toBe(key);
  });

  it.each([
    ['a\\b\\c\\d', '.../c/d'],
    ['/a/b', '/a/b'],
    ['a/b/c', 'a/b/c'],
  ])('shortenToolPath(%s) = %s', (path, out) => {
    expect(shortenToolPath(path)).toBe(out);
  });

  it.each([
    ['Read', { file_path: '/x/y/z.md' }, '.../y/z.md'],
    ['LS', { target_directory: 'a/b' }, 'a/b'],
    ['Write', {}, ''],
    ['Bash', { command: 'c'.repeat(31) }, `${'c'.repeat(30)}...`],
    ['Glob', { glob_pattern: '**/*.ts' }, '**/*.ts'],
    ['WebFetch', { url: 'u' }, ''],
  ])('summary of %s %j is %s', (name, input, out) => {
    expect(getToolSummary({ id: 'i', name, input, status: 'running' })).toBe(out);
  });
});

describe('result preview and times', () => {
  it.each([
    ['1\n\n2\n3\n\n4\n5', ['1', '2', '3', '4', '5'], 2],
    ['1\n2\n3\n4\n5', ['1', '2', '3', '4', '5'], 0],
    ['a\nb\nc\nd\ne\nf\ng', ['a', 'b', 'c', 'd', 'e'], 2],
  ])('preview of %j', (result, lines, more) => {
    expect(resultPreview(result)).toEqual({ lines, more });
  });

  it.each([
    [0, '0s'],
    [59, '59s'],
    [60, '1m 0s'],
    [75, '1m 15s'],
    [3725, '62m 5s'],
  ])('%i seconds read %s', (s, out) => {
    expect(formatElapsed(s)).toBe(out);
  });
});

describe('question form choices', () => {
  it('single select: an option replaces the others and turns "Something else" off, which clears them', () => {
    let c = chooseOption(noChoice(), 'A', false);
    c = chooseOption(c, 'B', false);
    expect(c.selected).toEqual(['B']);
    c = chooseOther(c, false);
    expect(c).toMatchObject({ selected: [], other: true });
    expect(chooseOther(c, false).other).toBe(true);
    expect(chooseOption(c, 'A', false)).toMatchObject({ selected: ['A'], other: false });
  });

  it('multi select toggles independently and keeps the order chosen', () => {
    let c = chooseOption(noChoice(), 'B', true);
    c = chooseOption(c, 'A', true);
    c = chooseOther(c, true);
    expect(c).toMatchObject({ selected: ['B', 'A'], other: true });
    c = chooseOption(c, 'B', true);
    expect(c.selected).toEqual(['A']);
    expect(chooseOther(c, true).other).toBe(false);
  });

  it('submit needs every question answered; blank "Something else" text does not count', () => {
    const qs = [{ header: 'H' }, {}];
    const other = { ...chooseOther(noChoice(), false), otherText: '  ' };
    expect(canSubmit(qs, [chooseOption(noChoice(), 'A', false), other])).toBe(false);
    expect(canSubmit(qs, [chooseOption(noChoice(), 'A', false), { ...other, otherText: 'mine' }])).toBe(true);
    expect(canSubmit([{ question: 'no options' }], [])).toBe(false);
    expect(buildAnswers(qs, [chooseOption(noChoice(), 'A', false), { ...other, otherText: 'mine' }])).toEqual([
      { header: 'H', selectedOptions: ['A'] },
      { header: 'Question 2', selectedOptions: ['Other: mine'], otherText: 'mine' },
    ]);
  });

  it.each([
    [true, true, '☑'],
    [false, true, '☐'],
    [true, false, '●'],
    [false, false, '○'],
  ])('mark chosen=%s multi=%s is %s', (chosen, multi, mark) => {
    expect(optionMark(chosen, multi)).toBe(mark);
  });
});

describe('markdown blocks', () => {
  it('cuts at blank lines outside fences and keeps the open tail', () => {
    const text = 'one\ntwo\n\n```js\na\n\nb\n```\n\nlast';
    const { split, tail } = splitBlocks(text);
    expect(split.blocks).toEqual(['one\ntwo', '```js\na\n\nb\n```']);
    expect(tail).toBe('last');
  });

  it('a growing text keeps its earlier blocks as the same strings and scans only what is new', () => {
    let state = splitBlocks('para one\n\n~~~~\nx\n');
    expect(state.split.blocks).toEqual(['para one']);
    const first = state.split.blocks[0];
    state = splitBlocks('para one\n\n~~~~\nx\n\n~~~\nstill\n~~~~\n\nend', state.split);
    expect(state.split.blocks).toEqual(['para one', '~~~~\nx\n\n~~~\nstill\n~~~~']);
    expect(state.split.blocks[0]).toBe(first);
    expect(state.tail).toBe('end');
    // a text that does not extend the last one starts over
    expect(splitBlocks('new\n\nx', state.split).split.blocks).toEqual(['new']);
  });

  it.each([
    [
      'inline code at the start of a paragraph',
      '```npm ci``` installs.\n\n```sh\nnpm ci\n\nnpm test\n```\n\nend',
      ['```npm ci``` installs.', '```sh\nnpm ci\n\nnpm test\n```'],
    ],
    ['a tilde fence holding a backtick one', '~~~\n```\n\nx\n~~~\n\nend', ['~~~\n```\n\nx\n~~~']],
    ['a fence of four backticks', '````\n```\n\n````\n\nend', ['````\n```\n\n````']],
    ['a closing line with text after it', '```\na\n``` no\n\nb\n```\n\nend', ['```\na\n``` no\n\nb\n```']],
    ['a closing line indented four spaces', '```\na\n    ```\n\nb\n  ```\t\n\nend', ['```\na\n    ```\n\nb\n  ```\t']],
    [
      'indented fences',
      '   ```\n   a\n\n   ```\n\n    ```\n\n\t```\n\nend',
      ['   ```\n   a\n\n   ```', '    ```', '\t```'],
    ],
    ['an unclosed fence', 'one\n\n```\na\n\nb\n\nend', ['one']],
    ['line ends of CRLF', '```\r\na\r\n\r\n```\r\n\r\nend', ['```\r\na\r\n\r\n```']],
  ])('%s: cuts only outside the fence', (_, text, blocks) => {
    const whole = splitBlocks(text);
    expect(whole.split.blocks).toEqual(blocks);
    // the same when the text arrives a character at a time
    let growing = splitBlocks('');
    for (let n = 1; n <= text.length; n++) growing = splitBlocks(text.slice(0, n), growing.split);
    expect(growing.split.blocks).toEqual(blocks);
    expect(growing.tail).toBe(whole.tail);
  });

  it('the parse budget gives a frame its allowance and always lets one block through', () => {
    let frame: (() => void) | null = null;
    const budget = createParseBudget(100, (fn) => (frame = fn));
    expect(budget.take(60)).toBe(true);
    expect(budget.take(60)).toBe(false);
    expect(budget.take(40)).toBe(true);
    frame!();
    expect(budget.take(500)).toBe(true);
    expect(budget.take(1)).toBe(false);
  });

  it('the time budget runs work while the frame has time left, and hands it out once per frame', () => {
    let clock = 0;
    let frame: ((time: number) => void) | null = null;
    const budget = createTimeBudget(
      10,
      (fn) => (frame = fn),
      () => clock,
    );
    const piece = (ms: number) => budget.run(() => ((clock += ms), ms));
    expect([piece(4), piece(5), piece(3), piece(1)]).toEqual([4, 5, 3, null]);
    frame!(16);
    expect(piece(25)).toBe(25); // the frame's first runs however long it turns out
    expect(piece(1)).toBeNull();
    // a second callback of the same frame does not hand out the allowance again
    budget.newFrame(16);
    expect(piece(1)).toBeNull();
    budget.newFrame(33);
    expect(piece(1)).toBe(1);
  });
});
