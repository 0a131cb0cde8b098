import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatHistoryDate } from './historyDate';
import { draggedHeight, readInputHeight, textFieldHeight } from './inputHeight';
import { agentCandidates, findMention, insertMention, mentionCandidates, mentionChips } from './mentions';

describe('mention tracking', () => {
  it.each([
    ['@', 1, ''],
    ['see @no', 7, 'no'],
    ['line\n@a', 7, 'a'],
    ['@two\nlines', 10, 'two\nlines'],
  ])('%j at %i has the query %j', (text, caret, query) => {
    expect(findMention(text, caret)?.query).toBe(query);
  });

  it.each([
    ['mail a@b', 8],
    ['@query then', 11],
    ['no at', 5],
  ])('%j has no mention', (text, caret) => {
    expect(findMention(text, caret)).toBeNull();
  });

  it.each([
    ['notes/2024/plan.md', 'Ask @pl and more', 4, 7, 'Ask @plan.md  and more', 13],
    ['/v/My Notes.md', '@my', 0, 3, '@"My Notes.md" ', 15],
    ['default', '@Agents/def', 0, 11, '@default ', 9],
    ['dir/', '@d', 0, 2, '@dir/ ', 6],
  ])('choosing %s in %j', (path, text, start, caret, out, outCaret) => {
    expect(insertMention(text, start, caret, path)).toEqual({ text: out, caret: outCaret });
  });

  it('candidates: folders first, then names starting with the query, then by name; descriptions shortened', () => {
    const e = (path: string, is_dir = false) => ({ name: path.split('/').pop()!, path, is_dir });
    const out = mentionCandidates(
      [e('/v/x/plan b.md'), e('/v/a/b/c/deep-plan.md'), e('/v/Plans', true), e('/v/plan a.md'), e('/v/other', true)],
      '/v',
      'plan',
    );
    expect(out.map((c) => [c.type, c.name, c.description])).toEqual([
      ['folder', 'Plans', 'Plans'],
      ['folder', 'other', 'other'],
      ['file', 'plan a.md', 'plan a.md'],
      ['file', 'plan b.md', 'x/plan b.md'],
      ['file', 'deep-plan.md', '.../c/deep-plan.md'],
    ]);
  });

  it.each([
    ['Agents/', 1],
    ['Agents/DEF', 1],
    ['Agents/xyz', 0],
  ])('agents for %s: %i', (q, n) => {
    expect(agentCandidates(q)).toHaveLength(n);
  });

  it('chips: quoted names and runs of name characters', () => {
    expect(mentionChips('see @"My Notes.md" and @plan.md, @x_y-1 a@b')).toEqual([
      { text: 'see ', mention: false },
      { text: '@"My Notes.md"', mention: true },
      { text: ' and ', mention: false },
      { text: '@plan.md', mention: true },
      { text: ', ', mention: false },
      { text: '@x_y-1', mention: true },
      { text: ' a', mention: false },
      { text: '@b', mention: true },
    ]);
    expect(mentionChips('<b>@x</b>')[1]).toEqual({ text: '@x', mention: true });
  });
});

describe('input height', () => {
  afterEach(() => localStorage.clear());
  it.each([
    [null, 160],
    ['250', 250],
    ['10', 60],
    ['9000', 400],
    ['tall', 160],
  ])('stored %j reads %i', (stored, height) => {
    if (stored !== null) localStorage.setItem('norvu-input-height', stored);
    expect(readInputHeight()).toBe(height);
  });

  it('dragging 500 px up from 160 gives 400; the field takes the content height within its share', () => {
    expect(draggedHeight(160, 600, 100)).toBe(400);
    expect(draggedHeight(160, 100, 600)).toBe(60);
    expect(textFieldHeight(20, 160)).toBe(60);
    expect(textFieldHeight(90, 160)).toBe(90);
    expect(textFieldHeight(300, 160)).toBe(100);
  });
});

describe('formatHistoryDate', () => {
  const now = new Date(2026, 5, 10, 9, 30);
  const hoursAgo = (h: number) => new Date(now.getTime() - h * 3_600_000);
  it.each([
    [23, now.getHours() >= 0 ? hoursAgo(23).toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit' }) : ''],
    [30, 'Yesterday'],
    [72, hoursAgo(72).toLocaleDateString('en-US', { weekday: 'long' })],
    [8 * 24, 'Jun 2'],
  ])('%i hours ago reads %s', (h, label) => {
    expect(formatHistoryDate(hoursAgo(h), now, 'en-US')).toBe(label);
  });
  it('uses the current time by default', () => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
    expect(formatHistoryDate(hoursAgo(30))).toBe('Yesterday');
  });
});
