import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emitChat, setupHarness } from '../test/harness';
import type { FakeBridge } from '../test/fakeBridge';
import { SESSION_GONE, useChatStore } from './chatStore';
import { useStore } from './store';

const VAULT = '/vault';
const chat = () => useChatStore.getState();
const settle = () => vi.advanceTimersByTimeAsync(0);
const frame = () => vi.advanceTimersToNextFrame();
const text = (t: string) => ({ type: 'assistant', message: { content: [{ type: 'text', text: t }] } });
const toolUse = (id: string, name: string, input: Record<string, unknown> = {}) => ({
  type: 'assistant',
  message: { content: [{ type: 'tool_use', id, name, input }] },
});
const toolResult = (id: string, isError = false) => ({
  type: 'user',
  message: { content: [{ type: 'tool_result', tool_use_id: id, content: 'ok', is_error: isError }] },
});
const questions = [{ header: 'Colour', question: 'Which?', options: [{ label: 'Red' }, { label: 'Blue' }] }];

let bridge: FakeBridge;
let runs: string[];
let stored: Map<string, Record<string, unknown>>;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  runs = ['run-1', 'run-2', 'run-3', 'run-4'];
  stored = new Map();
  bridge = setupHarness({
    start_chat: () => runs.shift(),
    send_message: () => null,
    cancel_chat: () => null,
    list_conversations: () => [...stored.values()],
    load_conversation: ({ conversationId }) => {
      const c = stored.get(conversationId as string);
      if (!c) throw `Conversation not found: ${conversationId}`;
      return structuredClone(c);
    },
    save_conversation: ({ conversation }) => {
      const c = conversation as Record<string, unknown>;
      stored.set(c.id as string, structuredClone(c));
      return null;
    },
  });
  await chat().startSession(VAULT);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('subscribing', () => {
  it('listens to the four events in order and cleanup unsubscribes them', async () => {
    const listened = bridge.callsOf('plugin:event|listen').map((c) => c.args.event);
    expect(listened).toEqual(['chat:init', 'chat:stream', 'chat:done', 'chat:error']);
    expect(chat().workspacePath).toBe(VAULT);
    chat().cleanup();
    await settle();
    expect(bridge.subscriptions.size).toBe(0);
  });

  it('a second startSession before the first finished leaves one set of listeners', async () => {
    const a = chat().startSession(VAULT);
    const b = chat().startSession(VAULT);
    await Promise.all([a, b]);
    await settle();
    expect(bridge.subscriptions.size).toBe(4);
  });
});

describe('sendMessage', () => {
  it('starts a run, sends the text unchanged and resolves true', async () => {
    expect(await chat().sendMessage('  hi  ')).toBe(true);
    expect(bridge.callsOf('start_chat')[0].args).toEqual({ workspace: VAULT, autoApprove: true });
    expect(bridge.callsOf('send_message')[0].args).toEqual({ sessionId: 'run-1', message: '  hi  ', closeStdin: true });
    expect(chat()).toMatchObject({ isStreaming: true, sessionId: 'run-1', error: null });
    expect(chat().messages.map((m) => [m.role, m.content])).toEqual([['user', '  hi  ']]);
  });

  it('resumes the tool session of the last init, and an explicit option wins', async () => {
    useChatStore.setState({ claudeSessionId: 'tool-a', autoApprove: false });
    await chat().sendMessage('one');
    emitChat(bridge, 'done', null);
    await chat().sendMessage('two', { resumeSession: 'tool-b', autoApprove: true });
    expect(bridge.callsOf('start_chat').map((c) => c.args)).toEqual([
      { workspace: VAULT, autoApprove: false, resumeSession: 'tool-a' },
      { workspace: VAULT, autoApprove: true, resumeSession: 'tool-b' },
    ]);
  });

  it.each([
    ['while streaming', () => useChatStore.setState({ isStreaming: true })],
    ['without a vault', () => useChatStore.setState({ workspacePath: null })],
  ])('does nothing %s', async (_name, arrange) => {
    arrange();
    expect(await chat().sendMessage('x')).toBe(false);
    expect(chat().messages).toEqual([]);
    expect(bridge.callsOf('start_chat')).toEqual([]);
  });

  it('a failing start shows its text and keeps the user message', async () => {
    bridge.on('start_chat', () => {
      throw 'Claude executable not found';
    });
    expect(await chat().sendMessage('x')).toBe(false);
    expect(chat()).toMatchObject({ error: 'Claude executable not found', isStreaming: false });
    expect(chat().messages).toHaveLength(1);
  });

  it('a failing send cancels the started run', async () => {
    bridge.on('send_message', () => {
      throw 'Failed to send message: Broken pipe';
    });
    expect(await chat().sendMessage('x')).toBe(false);
    expect(bridge.callsOf('cancel_chat')[0].args).toEqual({ sessionId: 'run-1' });
    expect(chat()).toMatchObject({ error: 'Failed to send message: Broken pipe', isStreaming: false, sessionId: null });
  });
});

describe('a run', () => {
  it('commits joined text and tool calls at done; init sets the tool session', async () => {
    await chat().sendMessage('go');
    emitChat(bridge, 'init', { claude_session_id: 'tool-1' });
    emitChat(bridge, 'stream', { type: 'system', subtype: 'init' });
    emitChat(bridge, 'stream', text('Done.'));
    emitChat(bridge, 'stream', toolUse('t1', 'Read', { file_path: 'a.md' }));
    emitChat(bridge, 'stream', text('Next'));
    emitChat(bridge, 'stream', toolResult('t1'));
    expect(chat().currentTextContent).toBe('');
    frame();
    expect(chat().currentTextContent).toBe('Done.Next');
    emitChat(bridge, 'done', null);
    const reply = chat().messages[1];
    expect(reply).toMatchObject({ role: 'assistant', content: 'Done.Next', isStreaming: false });
    expect(reply.toolCalls).toEqual([
      { id: 't1', name: 'Read', input: { file_path: 'a.md' }, status: 'completed', result: 'ok' },
    ]);
    expect(chat()).toMatchObject({
      isStreaming: false,
      sessionId: null,
      claudeSessionId: 'tool-1',
      currentTextContent: '',
    });
  });

  it('done with nothing received adds no message', async () => {
    await chat().sendMessage('go');
    emitChat(bridge, 'done', null);
    expect(chat().messages).toHaveLength(1);
    expect(chat().isStreaming).toBe(false);
  });

  it('5,000 events in one task notify once and end as applying them one by one', async () => {
    await chat().sendMessage('go');
    const events = Array.from({ length: 5000 }, (_, i) =>
      i % 100 === 0 ? toolUse(`t${i}`, 'Bash') : i % 100 === 50 ? toolResult(`t${i - 50}`) : text(`w${i} `),
    );
    const listener = vi.fn();
    const unsubscribe = useChatStore.subscribe(listener);
    for (const data of events) emitChat(bridge, 'stream', data);
    frame();
    unsubscribe();
    expect(listener).toHaveBeenCalledTimes(1);
    const batched = { text: chat().currentTextContent, calls: chat().currentToolCalls };

    chat().cancelChat();
    await settle();
    await chat().sendMessage('again');
    for (const data of events) {
      emitChat(bridge, 'stream', data, 'run-2');
      frame();
    }
    expect({ text: chat().currentTextContent, calls: chat().currentToolCalls }).toEqual(batched);
    expect(batched.calls).toHaveLength(50);
  });

  it('events that change nothing notify no one', async () => {
    await chat().sendMessage('go');
    const listener = vi.fn();
    const unsubscribe = useChatStore.subscribe(listener);
    for (let i = 0; i < 100; i++) emitChat(bridge, 'stream', { type: 'stream_event', seq: i });
    emitChat(bridge, 'stream', { raw: 'not json' });
    frame();
    unsubscribe();
    expect(listener).not.toHaveBeenCalled();
  });

  it('an error with only stderr shows "Unknown error"; the run goes on and its done commits', async () => {
    await chat().sendMessage('go');
    emitChat(bridge, 'stream', text('partial'));
    emitChat(bridge, 'error', { stderr: 'warning' });
    expect(chat()).toMatchObject({ error: 'Unknown error', isStreaming: false, currentTextContent: 'partial' });
    emitChat(bridge, 'stream', text(' more'));
    emitChat(bridge, 'done', null);
    expect(chat().messages[1].content).toBe('partial more');
    emitChat(bridge, 'error', { error: 'stream did not contain valid UTF-8' }, 'run-9');
    expect(chat().error).toBe('Unknown error');
  });
});

describe('stale runs', () => {
  it("a cancelled run's late done and stream do not touch the next run", async () => {
    await chat().sendMessage('one');
    await chat().cancelChat();
    expect(chat()).toMatchObject({ isStreaming: false, sessionId: null });
    await chat().sendMessage('two');
    emitChat(bridge, 'stream', text('new'), 'run-2');
    emitChat(bridge, 'stream', text('old'), 'run-1');
    emitChat(bridge, 'done', null, 'run-1');
    frame();
    expect(chat()).toMatchObject({ isStreaming: true, sessionId: 'run-2', currentTextContent: 'new' });
  });

  it('a standard-error line after done changes nothing', async () => {
    await chat().sendMessage('one');
    emitChat(bridge, 'done', null);
    emitChat(bridge, 'error', { stderr: 'late' });
    expect(chat().error).toBeNull();
  });

  it('events that arrive before start_chat answers belong to the run being started', async () => {
    let answer!: (id: string) => void;
    bridge.on('start_chat', () => new Promise((r) => (answer = r)));
    const sent = chat().sendMessage('go');
    emitChat(bridge, 'stream', text('early'), 'run-7');
    answer('run-7');
    await sent;
    emitChat(bridge, 'stream', text(' late'), 'run-7');
    emitChat(bridge, 'stream', text('other'), 'run-8');
    frame();
    expect(chat().currentTextContent).toBe('early late');
  });

  it('a run given up while the tool starts is cancelled when start_chat answers', async () => {
    let answer!: (id: string) => void;
    bridge.on('start_chat', () => new Promise((r) => (answer = r)));
    const sent = chat().sendMessage('go');
    chat().cleanup();
    answer('run-7');
    expect(await sent).toBe(false);
    expect(bridge.callsOf('cancel_chat').map((c) => c.args.sessionId)).toEqual(['run-7']);
    expect(bridge.callsOf('send_message')).toEqual([]);
  });
});

describe('tree refresh', () => {
  const loadFiles = () => vi.spyOn(useStore.getState(), 'loadFiles').mockResolvedValue();

  it('three Bash results 200 ms apart give one reload, 500 ms after the third', async () => {
    const spy = loadFiles();
    useStore.setState({ loadFiles: spy });
    await chat().sendMessage('go');
    for (const id of ['a', 'b', 'c']) emitChat(bridge, 'stream', toolUse(id, 'Bash', { command: 'ls' }));
    frame();
    for (const id of ['a', 'b', 'c']) {
      emitChat(bridge, 'stream', toolResult(id));
      frame();
      vi.advanceTimersByTime(200 - 16);
    }
    // the third result was applied one frame after it arrived, 184 ms ago
    vi.advanceTimersByTime(500 - 184 - 1);
    expect(spy).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(spy).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(2000);
    expect(spy).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an Edit with is_error', 'Edit', true],
    ['a Read', 'Read', false],
    ['a lower-case write', 'write', false],
  ])('%s schedules none', async (_name, tool, isError) => {
    const spy = loadFiles();
    useStore.setState({ loadFiles: spy });
    await chat().sendMessage('go');
    emitChat(bridge, 'stream', toolUse('a', tool));
    emitChat(bridge, 'stream', toolResult('a', isError));
    frame();
    vi.advanceTimersByTime(1000);
    expect(spy).not.toHaveBeenCalled();
  });
});

describe('questions', () => {
  async function ask() {
    useChatStore.setState({ claudeSessionId: 'tool-1' });
    await chat().sendMessage('plan it');
    emitChat(bridge, 'stream', toolUse('r1', 'Read', { file_path: 'x' }));
    emitChat(bridge, 'stream', text('hidden text'));
    emitChat(bridge, 'stream', toolUse('q1', 'AskUserQuestion', { questions }));
    frame();
  }
  const answers = [
    { header: 'Colour', selectedOptions: ['Red', 'Other: teal'], otherText: 'teal' },
    { header: 'Size', selectedOptions: ['L'] },
  ];

  it('done while a question is pending keeps the reply open; the answer resumes with "My answers:"', async () => {
    await ask();
    emitChat(bridge, 'done', null);
    expect(chat()).toMatchObject({ isStreaming: true, pendingQuestion: { toolId: 'q1', questions } });
    await chat().respondToQuestion(answers);
    expect(bridge.callsOf('cancel_chat')).toEqual([]);
    const shown = chat().messages.map((m) => [m.role, m.content, m.toolCalls?.map((c) => c.id)]);
    expect(shown).toEqual([
      ['user', 'plan it', undefined],
      ['assistant', '', ['r1']],
      ['user', '**Colour**: Red, Other: teal\n**Size**: L', undefined],
      ['user', 'My answers:\nColour: Red, Other: teal\nSize: L', undefined],
    ]);
    expect(bridge.callsOf('start_chat')[1].args).toEqual({
      workspace: VAULT,
      autoApprove: true,
      resumeSession: 'tool-1',
    });
    expect(bridge.callsOf('send_message')[1].args.message).toBe('My answers:\nColour: Red, Other: teal\nSize: L');
    expect(chat()).toMatchObject({ pendingQuestion: null, isStreaming: true, sessionId: 'run-2' });
  });

  it('answering before the asking run ended cancels it first', async () => {
    await ask();
    await chat().respondToQuestion(answers);
    expect(bridge.commands().filter((c) => ['cancel_chat', 'start_chat'].includes(c))).toEqual([
      'start_chat',
      'cancel_chat',
      'start_chat',
    ]);
    emitChat(bridge, 'done', null, 'run-1');
    expect(chat().isStreaming).toBe(true);
  });

  it('cancelling during a question clears it; the next message commits normally', async () => {
    await ask();
    await chat().cancelChat();
    expect(chat()).toMatchObject({ pendingQuestion: null, currentToolCalls: [], isStreaming: false });
    await chat().sendMessage('next');
    emitChat(bridge, 'stream', text('answer'), 'run-2');
    emitChat(bridge, 'done', null, 'run-2');
    expect(chat().messages.at(-1)).toMatchObject({ role: 'assistant', content: 'answer' });
  });

  it('a failing resume reads "Failed to continue conversation: "', async () => {
    await ask();
    emitChat(bridge, 'done', null);
    bridge.on('start_chat', () => {
      throw 'boom';
    });
    await chat().respondToQuestion(answers);
    expect(chat()).toMatchObject({ error: 'Failed to continue conversation: boom', isStreaming: false });
  });
});

describe('a resumed run of a lost tool session', () => {
  it('forgets the tool session and says so', async () => {
    useChatStore.setState({ claudeSessionId: 'gone' });
    await chat().sendMessage('hello again');
    emitChat(bridge, 'stream', { type: 'result', subtype: 'error_during_execution', is_error: true });
    emitChat(bridge, 'done', null);
    emitChat(bridge, 'error', { stderr: 'No conversation found with session ID: gone' });
    expect(chat()).toMatchObject({ claudeSessionId: null, error: SESSION_GONE, isStreaming: false });
    await chat().sendMessage('fresh');
    expect(bridge.callsOf('start_chat')[1].args).toEqual({ workspace: VAULT, autoApprove: true });
  });
});

describe('loading', () => {
  it('a load during a run cancels it and shows the stored messages', async () => {
    stored.set('conv-1', {
      id: 'conv-1',
      title: 't',
      created_at: 1,
      updated_at: 2,
      message_count: 1,
      messages: [{ id: 'm', role: 'user', content: 'stored', toolCalls: null, timestamp: 1 }],
    });
    useChatStore.setState({ claudeSessionId: 'tool-1' });
    await chat().sendMessage('go');
    emitChat(bridge, 'stream', text('partial'));
    await chat().loadConversationById('conv-1');
    expect(bridge.callsOf('cancel_chat')[0].args).toEqual({ sessionId: 'run-1' });
    expect(chat()).toMatchObject({
      messages: [{ id: 'm', role: 'user', content: 'stored', toolCalls: null, timestamp: 1 }],
      currentConversationId: 'conv-1',
      isStreaming: false,
      currentTextContent: '',
      claudeSessionId: 'tool-1',
    });
    emitChat(bridge, 'done', null, 'run-1');
    expect(chat().messages).toHaveLength(1);
  });

  it('a failing load keeps the open conversation and says why', async () => {
    await chat().sendMessage('go');
    await chat().loadConversationById('nope');
    expect(chat()).toMatchObject({
      error: 'Failed to load conversation: Conversation not found: nope',
      isStreaming: true,
    });
  });
});

describe('saving', () => {
  const long = 'x'.repeat(150);

  it('titles, ids and updated_at', async () => {
    await chat().sendMessage(long);
    await chat().saveCurrentConversation();
    const id = 'conv-1700000000000';
    expect(chat().currentConversationId).toBe(id);
    expect(stored.get(id)).toMatchObject({
      title: 'x'.repeat(100),
      created_at: 1_700_000_000_000,
      updated_at: 1_700_000_000_000,
      message_count: 1,
    });
    expect(stored.get(id)!.messages).toEqual([expect.not.objectContaining({ isStreaming: expect.anything() })]);

    vi.setSystemTime(1_700_000_005_000);
    await chat().saveCurrentConversation();
    expect(stored.get(id)).toMatchObject({ updated_at: 1_700_000_000_000 });

    emitChat(bridge, 'stream', text('reply'));
    emitChat(bridge, 'done', null);
    await chat().saveCurrentConversation();
    expect(stored.get(id)).toMatchObject({
      created_at: 1_700_000_000_000,
      updated_at: 1_700_000_005_000,
      message_count: 2,
    });
    expect(stored.size).toBe(1);
  });

  it('two first saves of one conversation make one file', async () => {
    await chat().sendMessage('hi');
    const a = chat().saveCurrentConversation();
    vi.setSystemTime(1_700_000_000_001);
    const b = chat().saveCurrentConversation();
    await Promise.all([a, b]);
    expect([...stored.keys()]).toEqual(['conv-1700000000000']);
  });

  it('the snapshot is the state when the save was called; a new chat does not take its id', async () => {
    await chat().sendMessage('first');
    const saving = chat().saveCurrentConversation();
    chat().startNewConversation();
    await saving;
    expect(stored.get('conv-1700000000000')!.message_count).toBe(1);
    expect(chat().currentConversationId).toBeNull();
  });

  it('a rename waits for the save before it; a load is not saved back over a rename', async () => {
    await chat().sendMessage('first');
    await chat().saveCurrentConversation();
    const id = chat().currentConversationId!;
    emitChat(bridge, 'done', null);
    // both in flight at once: the save began first, so the rename lands last
    const saving = chat().saveCurrentConversation();
    const renaming = chat().renameConversation(id, 'Mine');
    await Promise.all([saving, renaming]);
    expect(stored.get(id)).toMatchObject({ title: 'Mine' });

    await chat().loadConversationById(id);
    const saves = bridge.callsOf('save_conversation').length;
    await chat().saveCurrentConversation();
    expect(bridge.callsOf('save_conversation')).toHaveLength(saves);
    expect(stored.get(id)).toMatchObject({ title: 'Mine' });
    // a new message is a change: the title is made from the messages again
    await chat().sendMessage('next');
    await chat().saveCurrentConversation();
    expect(stored.get(id)).toMatchObject({ title: 'first' });
  });

  it('no user message gives "New conversation"; a failed save keeps the id null', async () => {
    useChatStore.setState({ messages: [{ id: 'a', role: 'assistant', content: 'x', timestamp: 1 }] });
    await chat().saveCurrentConversation();
    expect([...stored.values()][0].title).toBe('New conversation');
    stored.clear();
    useChatStore.setState({ currentConversationId: null });
    bridge.on('save_conversation', () => {
      throw 'disk full';
    });
    await chat().saveCurrentConversation();
    expect(chat().currentConversationId).toBeNull();
  });
});
