import { describe, expect, it, vi } from 'vitest';
import { chatWidthAt, readChatWidth, storeChatWidth } from './chatWidth';
import { createShortcutHandler } from './shortcuts';

describe('chat width', () => {
  it.each([
    [null, 380],
    ['450', 450],
    ['abc', 380],
    ['100', 280],
    ['9000', 600],
  ])('stored %j reads as %d', (stored, width) => {
    if (stored !== null) localStorage.setItem('norvu-chat-width', stored);
    expect(readChatWidth()).toBe(width);
  });

  it.each([
    [1200, 800, 400],
    [1200, 0, 600],
    [1200, 1199, 280],
  ])('right edge %d, pointer at %d gives %d', (right, x, width) => {
    expect(chatWidthAt(right, x)).toBe(width);
  });

  it('stores decimal text', () => {
    storeChatWidth(512);
    expect(localStorage.getItem('norvu-chat-width')).toBe('512');
  });
});

describe('shortcuts', () => {
  function run(keys: Array<string | { key: string; ctrlKey?: boolean; metaKey?: boolean }>) {
    const actions = { showView: vi.fn(), toggleChat: vi.fn(), toggleSidebar: vi.fn() };
    const handle = createShortcutHandler(actions);
    for (const k of keys) {
      const event = typeof k === 'string' ? { key: k } : k;
      handle({ metaKey: false, ctrlKey: false, ...event });
    }
    return actions;
  }

  it.each([
    [['g', 's'], ['settings']],
    [['g', 't'], ['today']],
    [['g', 'k'], ['tasks']],
    [['g', 'l'], ['skills']],
    [['g', 'x', 's'], []],
    [['s'], []],
    [['g', 'g', 'a'], ['agents']],
    [['g', 'Shift', 'n'], []],
    [[{ key: 'g', ctrlKey: true }, 's'], []],
    [
      ['g', 'f', 'g', 'n'],
      ['files', 'notes'],
    ],
  ])('%j selects %j', (keys, views) => {
    expect(run(keys).showView.mock.calls.map((c) => c[0])).toEqual(views);
  });

  it.each([
    [{ key: '\\', ctrlKey: true }, 'toggleChat'],
    [{ key: '\\', metaKey: true }, 'toggleChat'],
    [{ key: 'b', ctrlKey: true }, 'toggleSidebar'],
    [{ key: 'b', metaKey: true }, 'toggleSidebar'],
  ] as const)('%j calls %s', (event, action) => {
    const actions = run([event]);
    expect(actions[action]).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['input', () => document.createElement('input'), []],
    ['textarea', () => document.createElement('textarea'), []],
    ['contenteditable', () => Object.assign(document.createElement('div'), { contentEditable: 'true' }), []],
    [
      'code editor',
      () => {
        const editor = document.createElement('div');
        editor.className = 'monaco-editor';
        return editor.appendChild(document.createElement('span'));
      },
      [],
    ],
    ['button', () => document.createElement('button'), ['agents']],
  ])('"g" then "a" typed in a %s selects %j; Ctrl+\\ and Ctrl+B act there too', (_what, make, views) => {
    const target = make();
    const actions = { showView: vi.fn(), toggleChat: vi.fn(), toggleSidebar: vi.fn() };
    const handle = createShortcutHandler(actions);
    for (const event of [{ key: 'g' }, { key: 'a' }, { key: '\\', ctrlKey: true }, { key: 'b', metaKey: true }]) {
      handle({ metaKey: false, ctrlKey: false, target, ...event });
    }
    expect(actions.showView.mock.calls.map((c) => c[0])).toEqual(views);
    expect(actions.toggleChat).toHaveBeenCalledTimes(1);
    expect(actions.toggleSidebar).toHaveBeenCalledTimes(1);
  });

  it('plain b and backslash do nothing', () => {
    const actions = run(['b', '\\']);
    expect(actions.toggleChat).not.toHaveBeenCalled();
    expect(actions.toggleSidebar).not.toHaveBeenCalled();
  });
});
