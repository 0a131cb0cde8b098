import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useChatStore } from '../stores/chatStore';
import { useStore } from '../stores/store';
import type { FakeBridge } from '../test/fakeBridge';
import { emitChat, setupHarness } from '../test/harness';
import { ChatInput } from './ChatInput';
import { preloadChatMarkdown } from './ChatMarkdown';
import { ChatPanel } from './ChatPanel';

const VAULT = '/v';
// the prompt ends with a blank, which the title queries would trim
const readFile = () => document.querySelector('[title="Read the contents of "]') as HTMLElement;
const entry = (path: string, is_dir = false) => ({ name: path.split('/').pop()!, path, is_dir });

function renderInput(props: Partial<Parameters<typeof ChatInput>[0]> = {}) {
  const onSend = vi.fn();
  const onCancel = vi.fn();
  render(
    <ChatInput
      onSend={onSend}
      onCancel={onCancel}
      isStreaming={false}
      disabled={false}
      placeholder="Ask"
      workspacePath={VAULT}
      {...props}
    />,
  );
  const field = screen.getByPlaceholderText('Ask') as HTMLTextAreaElement;
  const typeText = (text: string) => fireEvent.change(field, { target: { value: text, selectionStart: text.length } });
  return { onSend, onCancel, field, typeText };
}

describe('chat input', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = setupHarness({
      search_files: () => [entry('/v/notes/2024/plan.md'), entry('/v/notes', true), entry('/v/My Notes.md')],
    });
  });

  it('Enter sends the trimmed text with the approval switch; Shift+Enter and an IME Enter do not', () => {
    const { onSend, field, typeText } = renderInput();
    typeText('  hello  ');
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('switch'));
    expect(useChatStore.getState().autoApprove).toBe(false);
    expect(screen.getByText('Ask')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith('hello', { autoApprove: false });
    expect(field.value).toBe('');
  });

  it('blank text cannot be sent; Escape while streaming stops', () => {
    const { onSend, onCancel, field, typeText } = renderInput({ isStreaming: true });
    typeText('   ');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalled();
    expect(screen.getByTitle('Stop (Esc)')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
  });

  it('"@" searches the vault, lists folders first, and Enter inserts @name with a blank after it', async () => {
    const { onSend, field, typeText } = renderInput();
    typeText('Read @');
    await screen.findByText('plan.md');
    expect(bridge.callsOf('search_files')[0].args).toEqual({ workspace: VAULT, query: '', limit: 30 });
    const names = [...document.querySelectorAll('.divavodi-mention-name')].map((n) => n.textContent);
    expect(names).toEqual(['notes', 'My Notes.md', 'plan.md']);
    expect(screen.getByText('.../2024/plan.md')).toBeTruthy();
    fireEvent.keyDown(document, { key: 'ArrowDown' });
    fireEvent.keyDown(document, { key: 'ArrowDown' });
    fireEvent.keyDown(document, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    expect(field.value).toBe('Read @plan.md ');
    expect(document.querySelector('.divavodi-mention-chip')?.textContent).toBe('@plan.md');
  });

  it('with a mention open and nothing found, Enter neither sends nor breaks the line until Escape', async () => {
    bridge.on('search_files', () => []);
    const { onSend, field, typeText } = renderInput();
    typeText('@zzz');
    await waitFor(() => expect(bridge.callsOf('search_files')).toHaveLength(1));
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    field.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith('@zzz', { autoApprove: true });
  });

  it('"Agents/" offers the default agent', async () => {
    const { field, typeText } = renderInput();
    typeText('@Agents/def');
    fireEvent.click(await screen.findByText('Default Agent'));
    expect(field.value).toBe('@default ');
    expect(bridge.callsOf('search_files')).toEqual([]);
  });

  it('the handle drags the height within its limits and stores it on release', () => {
    renderInput();
    const wrapper = document.querySelector('.divavodi-input-wrapper') as HTMLElement;
    expect(wrapper.style.minHeight).toBe('160px');
    fireEvent.mouseDown(screen.getByTitle('Drag to resize input area'), { clientY: 700 });
    fireEvent.mouseMove(document, { clientY: 200 });
    expect(wrapper.style.minHeight).toBe('400px');
    fireEvent.mouseUp(document);
    expect(localStorage.getItem('norvu-input-height')).toBe('400');
  });
});

describe('chat panel', () => {
  let bridge: FakeBridge;
  let stored: Record<string, unknown>[];

  beforeEach(() => {
    stored = [];
    bridge = setupHarness({
      start_chat: () => 'run-1',
      send_message: () => null,
      cancel_chat: () => null,
      list_conversations: () => stored.map(({ messages: _m, ...meta }) => meta),
      load_conversation: ({ conversationId }) => structuredClone(stored.find((c) => c.id === conversationId)),
      save_conversation: ({ conversation }) => {
        const c = conversation as Record<string, unknown>;
        stored = [c, ...stored.filter((s) => s.id !== c.id)];
        return null;
      },
      delete_conversation: ({ conversationId }) => {
        stored = stored.filter((c) => c.id !== conversationId);
        return null;
      },
    });
  });

  it('without a vault the input and quick actions are disabled', () => {
    render(<ChatPanel />);
    expect(screen.getByText('Ready')).toBeTruthy();
    expect((screen.getByPlaceholderText('Open a vault to start chatting...') as HTMLTextAreaElement).disabled).toBe(
      true,
    );
    expect((readFile() as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTitle('New chat') as HTMLButtonElement).disabled).toBe(true);
  });

  it('a quick action sends its prompt as written; the reply streams, commits and is saved a second later', async () => {
    // until the markdown has loaded a reply shows as space, never as its source
    await preloadChatMarkdown();
    vi.useFakeTimers();
    useStore.setState({ vaultPath: VAULT });
    render(<ChatPanel />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(readFile());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf('send_message')[0].args.message).toBe('Read the contents of ');
    expect(screen.getByText('Processing...')).toBeTruthy();
    act(() => {
      emitChat(bridge, 'stream', { type: 'assistant', message: { content: [{ type: 'text', text: 'Here it is' }] } });
      vi.advanceTimersToNextFrame();
    });
    const streamed = screen.getByText('Here it is');
    act(() => emitChat(bridge, 'done', null));
    expect(screen.getByText('Ready')).toBeTruthy();
    // committed in place: what was drawn while it streamed stays, nothing is drawn anew
    expect(screen.getByText('Here it is')).toBe(streamed);
    expect(bridge.callsOf('save_conversation')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(bridge.callsOf('save_conversation')).toHaveLength(1);
    expect(stored[0]).toMatchObject({ title: 'Read the contents of ', message_count: 2 });
    expect(bridge.callsOf('list_conversations').length).toBeGreaterThanOrEqual(2);
  });

  it('a user who scrolled up stays there when the first save gives the conversation its id', async () => {
    await preloadChatMarkdown();
    vi.useFakeTimers();
    useStore.setState({ vaultPath: VAULT });
    const toMarker = vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(() => {});
    const { container } = render(<ChatPanel />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(readFile());
    await act(() => vi.advanceTimersByTimeAsync(0));
    // a list 2000 px high in a 500 px view, nothing laid out by the test's page
    const list = container.querySelector('.divavodi-messages') as HTMLElement;
    let top = 1500;
    Object.defineProperties(list, {
      scrollTop: { get: () => top, set: (v: number) => (top = v) },
      scrollHeight: { get: () => 2000 },
      clientHeight: { get: () => 500 },
    });
    const scrollTo = (at: number) => {
      top = at;
      fireEvent.scroll(list);
    };
    scrollTo(1500);
    fireEvent.wheel(list, { deltaY: -8 });
    scrollTo(1492);
    toMarker.mockClear();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(useChatStore.getState().currentConversationId).not.toBeNull();
    act(() => {
      emitChat(bridge, 'stream', { type: 'assistant', message: { content: [{ type: 'text', text: 'More text' }] } });
      vi.advanceTimersToNextFrame();
    });
    expect(toMarker).not.toHaveBeenCalled();
  });

  it('an error shows in the banner until closed', async () => {
    useStore.setState({ vaultPath: VAULT });
    render(<ChatPanel />);
    act(() => useChatStore.getState().setError('Claude executable not found'));
    expect(screen.getByRole('alert').textContent).toContain('Claude executable not found');
    fireEvent.click(screen.getByTitle('Dismiss'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('choosing a history entry inside the auto-save window saves the open conversation first', async () => {
    stored = [
      {
        id: 'conv-1',
        title: 'Old one',
        created_at: 1,
        updated_at: Date.now(),
        message_count: 1,
        messages: [{ id: 'm', role: 'user', content: 'old', timestamp: 1 }],
      },
    ];
    useStore.setState({ vaultPath: VAULT });
    render(<ChatPanel />);
    await waitFor(() => expect(bridge.callsOf('plugin:event|listen')).toHaveLength(4));
    await act(() => useChatStore.getState().sendMessage('unsaved question'));
    act(() => emitChat(bridge, 'done', null));
    fireEvent.click(screen.getByTitle('Conversation history'));
    fireEvent.click(await screen.findByText('Old one'));
    await waitFor(() => expect(screen.getByText('old')).toBeTruthy());
    expect(stored.map((c) => c.title)).toContain('unsaved question');
    const commands = bridge.commands().filter((c) => c === 'save_conversation' || c === 'load_conversation');
    expect(commands.indexOf('save_conversation')).toBeLessThan(commands.lastIndexOf('load_conversation'));
  });

  it('deleting the open conversation brings the welcome screen back', async () => {
    stored = [
      {
        id: 'conv-1',
        title: 'Open one',
        created_at: 1,
        updated_at: Date.now(),
        message_count: 1,
        messages: [{ id: 'm', role: 'user', content: 'hello', timestamp: 1 }],
      },
    ];
    useStore.setState({ vaultPath: VAULT });
    render(<ChatPanel />);
    await act(() => useChatStore.getState().loadConversationById('conv-1'));
    expect(screen.getByText('hello')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Conversation history'));
    fireEvent.click(await screen.findByTitle('Delete'));
    expect(await screen.findByText('What can I help you with?')).toBeTruthy();
    expect(bridge.callsOf('delete_conversation')[0].args).toEqual({ conversationId: 'conv-1' });
  });

  it('a rename stores the new title with the stored fields and a fresh updated_at', async () => {
    stored = [{ id: 'conv-1', title: 'Before', created_at: 5, updated_at: 6, message_count: 0, messages: [] }];
    render(<ChatPanel />);
    fireEvent.click(screen.getByTitle('Conversation history'));
    await screen.findByText('Before');
    fireEvent.click(screen.getByTitle('Rename'));
    const field = document.querySelector('.divavodi-history-rename') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '  After  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('After');
    expect(stored[0]).toMatchObject({ id: 'conv-1', title: 'After', created_at: 5, message_count: 0 });
    expect(stored[0].updated_at).not.toBe(6);
  });

  it.each([
    ['reopened, renamed at once', false],
    ['reopened, a message sent, renamed before its save', true],
  ])("the user's title wins over the open conversation's auto-save: %s", async (_, sendFirst) => {
    vi.useFakeTimers();
    stored = [
      {
        id: 'conv-1',
        title: 'Old one',
        created_at: 1,
        updated_at: 2,
        message_count: 1,
        messages: [{ id: 'm', role: 'user', content: 'Old one', timestamp: 1 }],
      },
    ];
    useStore.setState({ vaultPath: VAULT });
    render(<ChatPanel />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByTitle('Conversation history'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByText('Old one'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    if (sendFirst) {
      await act(() => useChatStore.getState().sendMessage('more'));
      act(() => emitChat(bridge, 'done', null));
    }
    fireEvent.click(screen.getByTitle('Conversation history'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByTitle('Rename'));
    const field = document.querySelector('.divavodi-history-rename') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'Mine' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    // well past the auto-save window
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(stored[0]).toMatchObject({ id: 'conv-1', title: 'Mine', message_count: sendFirst ? 2 : 1 });
    expect(screen.getByText('Mine')).toBeTruthy();
    // the last write was the rename
    const saves = bridge.callsOf('save_conversation');
    expect((saves[saves.length - 1].args.conversation as { title: string }).title).toBe('Mine');
  });

  it('a mouse press outside the history menu closes it', async () => {
    render(<ChatPanel />);
    fireEvent.click(screen.getByTitle('Conversation history'));
    expect(await screen.findByText('No conversations yet')).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText('Conversations')).toBeNull();
  });
});
