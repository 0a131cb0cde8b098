import { describe, expect, it } from 'vitest';
import {
  applyStreamObject,
  emptyRun,
  generateMessageId,
  markToolResult,
  type ChatRun,
  type ChatToolCall,
} from './stream';

const call = (id: string, name: string, status = 'running', input: Record<string, unknown> = {}): ChatToolCall => ({
  id,
  name,
  input,
  status,
});
const run = (calls: ChatToolCall[] = [], text = ''): ChatRun => ({
  ...emptyRun(),
  currentTextContent: text,
  currentToolCalls: calls,
});
const assistant = (...content: unknown[]) => ({ type: 'assistant', message: { content } });
const user = (...content: unknown[]) => ({ type: 'user', message: { content } });

describe('applyStreamObject', () => {
  it('joins text blocks of successive objects with nothing between them', () => {
    let r = run();
    for (const text of ['It ends here.', 'Then more', ''])
      r = applyStreamObject(r, assistant({ type: 'text', text })).run;
    expect(r.currentTextContent).toBe('It ends here.Then more');
  });

  it.each([
    ['a system object', { type: 'system', subtype: 'init', session_id: 's' }],
    ['an unknown type', { type: 'stream_event', seq: 1 }],
    ['a raw line', { raw: 'hello' }],
    ['a number', 42],
    ['assistant without content', { type: 'assistant', message: {} }],
    ['assistant with non-list content', { type: 'assistant', message: { content: 'hi' } }],
    ['a thinking block', assistant({ type: 'thinking', thinking: 'hmm' })],
    ['a text block that is not text', assistant({ type: 'text', text: 5 })],
    ['tool_use without id', assistant({ type: 'tool_use', name: 'Read' })],
    ['tool_use with an empty name', assistant({ type: 'tool_use', id: 't1', name: '' })],
    ['tool_use with a numeric id', assistant({ type: 'tool_use', id: 7, name: 'Read' })],
    ['user blocks other than results', user({ type: 'text', text: 'x' })],
    ['a result with no running call', { type: 'result', result: 'done' }],
  ])('%s changes nothing and gives back the same run', (_name, data) => {
    const before = run([call('a', 'Read', 'completed')], 'x');
    const step = applyStreamObject(before, data);
    expect(step.run).toBe(before);
    expect(step.refreshTree).toBe(false);
  });

  it('adds a tool call, then merges a repeated id: new keys win, name and status stay', () => {
    let r = applyStreamObject(
      run(),
      assistant({ type: 'tool_use', id: 't1', name: 'Edit', input: { a: 1, b: 2 } }),
    ).run;
    r = applyStreamObject(r, assistant({ type: 'tool_use', id: 't1', name: 'Other', input: { b: 3, c: 4 } })).run;
    expect(r.currentToolCalls).toEqual([{ id: 't1', name: 'Edit', input: { a: 1, b: 3, c: 4 }, status: 'running' }]);
    r = applyStreamObject(r, assistant({ type: 'tool_use', id: 't2', name: 'Glob' })).run;
    expect(r.currentToolCalls[1]).toEqual({ id: 't2', name: 'Glob', input: {}, status: 'running' });
  });

  it('sets the pending question only for AskUserQuestion with a list of questions', () => {
    const questions = [{ question: 'Which?' }];
    const asked = applyStreamObject(
      run(),
      assistant({ type: 'tool_use', id: 'q', name: 'AskUserQuestion', input: { questions } }),
    ).run;
    expect(asked.pendingQuestion).toEqual({ toolId: 'q', questions });
    const plain = applyStreamObject(
      run(),
      assistant({ type: 'tool_use', id: 'q', name: 'AskUserQuestion', input: { questions: 'x' } }),
    ).run;
    expect(plain.pendingQuestion).toBeNull();
    expect(plain.currentToolCalls).toHaveLength(1);
  });

  it('a user tool_result with list content stores its JSON text', () => {
    const content = [{ type: 'text', text: 'line' }];
    const r = applyStreamObject(
      run([call('t1', 'Read')]),
      user({ type: 'tool_result', tool_use_id: 't1', content }),
    ).run;
    expect(r.currentToolCalls[0]).toMatchObject({ status: 'completed', result: JSON.stringify(content) });
  });

  it('a result that is not text is stored as JSON text, and one without text completes without a result', () => {
    const r = applyStreamObject(run([call('a', 'Read'), call('b', 'Read')]), { type: 'result', result: { n: 1 } }).run;
    expect(r.currentToolCalls[0]).toEqual({ ...call('a', 'Read', 'completed'), result: '{"n":1}' });
    const none = applyStreamObject(r, { type: 'result', subtype: 'error' }).run;
    expect(none.currentToolCalls[1]).toEqual(call('b', 'Read', 'completed'));
  });
});

describe('markToolResult', () => {
  const calls = [call('w', 'Write', 'completed'), call('e', 'Edit'), call('b', 'Bash'), call('r', 'read')];
  // source, tool_use_id, is_error → index marked (or none), status, tree refresh
  it.each([
    ['assistant', 'e', false, 1, 'completed', true],
    ['assistant', 'zz', false, null, null, false],
    ['assistant', undefined, false, null, null, true],
    ['user', 'b', true, 2, 'error', false],
    ['user', 'zz', false, 1, 'completed', false],
    ['user', undefined, false, 1, 'completed', true],
    ['result', undefined, false, 1, 'completed', true],
    ['result', 'w', false, 0, 'completed', true],
    ['user', 'r', false, 3, 'completed', false],
  ] as const)(
    '%s result for %s (error %s) marks %s as %s, refresh %s',
    (source, id, isError, index, status, refresh) => {
      const out = markToolResult(calls, { toolUseId: id, text: 'out', isError }, source);
      expect(out.refreshTree).toBe(refresh);
      if (index === null) {
        expect(out.calls).toBe(calls);
        return;
      }
      expect(out.calls[index]).toEqual({
        ...calls[index],
        status,
        result: 'out',
        ...(isError ? { error: 'out' } : {}),
      });
      expect(out.calls.filter((c, i) => c !== calls[i])).toHaveLength(1);
    },
  );

  it('with no running call and no match nothing changes', () => {
    const done = [call('a', 'Write', 'completed')];
    expect(markToolResult(done, { toolUseId: undefined, text: 'x', isError: false }, 'user')).toEqual({
      calls: done,
      refreshTree: false,
    });
  });
});

it('generateMessageId: the time, a hyphen and up to nine base-36 digits', () => {
  expect(generateMessageId(1700000000000, 0.5)).toBe('1700000000000-i');
  expect(generateMessageId(5, 0.123456789)).toMatch(/^5-[0-9a-z]{9}$/);
  expect(generateMessageId()).toMatch(/^\d+-[0-9a-z]{1,9}$/);
});
