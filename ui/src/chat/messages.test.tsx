import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { setupHarness } from '../test/harness';
import { ChatMarkdown, preloadChatMarkdown } from './ChatMarkdown';
import { InlineQuestionForm } from './InlineQuestionForm';
import { MessageBubble } from './MessageBubble';
import { MessageView } from './MessageView';
import { StreamingMessage } from './StreamingMessage';
import type { ChatToolCall } from './stream';
import { ThoughtBlock } from './ThoughtBlock';
import { ToolCallCard } from './ToolCallCard';

const call = (id: string, name: string, status: string, extra: Partial<ChatToolCall> = {}): ChatToolCall => ({
  id,
  name,
  input: {},
  status,
  ...extra,
});

describe('tool cards', () => {
  it('opens to the input, the first five non-blank result lines, the more-lines line and the error', () => {
    const tool = call('t', 'Bash', 'error', {
      input: { command: 'make' },
      result: 'a\n\nb\nc\n\nd\ne\nf',
      error: 'a\n\nb\nc\n\nd\ne\nf',
    });
    const { container } = render(<ToolCallCard tool={tool} />);
    expect(screen.getByText('Bash: make')).toBeTruthy();
    expect(container.querySelector('.divavodi-tool-status.status-error svg')).toBeTruthy();
    const header = screen.getByRole('button');
    expect(header.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(header);
    expect(container.querySelector('.divavodi-tool-input')?.textContent).toBe('{\n  "command": "make"\n}');
    const preview = [...container.querySelectorAll('.divavodi-tool-result > div')].map((d) => d.textContent);
    expect(preview).toEqual(['a', 'b', 'c', 'd', 'e', '... (3 more lines)']);
    expect(container.querySelector('.divavodi-tool-error')?.textContent).toBe(tool.error);
  });

  it('a Skill call is a skill card whose body always shows', () => {
    const { container } = render(
      <ToolCallCard tool={call('s', 'Skill', 'completed', { input: { skill: 'pdf' }, result: 'made' })} />,
    );
    expect(container.querySelector('.divavodi-tool-call.divavodi-tool-skill')).toBeTruthy();
    expect(container.textContent).toContain('Execute skill: pdf');
    expect(container.textContent).not.toContain('made');
    fireEvent.click(screen.getByRole('button'));
    expect(container.textContent).toContain('made');
  });
});

describe('thought block', () => {
  it.each([
    ['all completed', [call('a', 'Read', 'completed')], false, 'done', 'Done', null],
    [
      'one failed',
      [call('a', 'Read', 'completed'), call('b', 'Bash', 'error')],
      false,
      'done has-error',
      'Completed with errors',
      null,
    ],
    ['committed with a call running', [call('a', 'Read', 'running')], false, '', null, '0/1'],
    [
      'streaming with a failure',
      [call('a', 'Read', 'completed'), call('b', 'Bash', 'error')],
      true,
      'has-error',
      null,
      '1/2',
    ],
  ])('%s', (_name, calls, streaming, classes, closing, count) => {
    const { container } = render(<ThoughtBlock toolCalls={calls} isStreaming={streaming} />);
    expect(container.firstElementChild?.className).toBe(`divavodi-thinking-block ${classes}`.trim());
    expect(container.querySelector('.divavodi-thinking-done')?.textContent.trim() ?? null).toBe(closing);
    expect(container.querySelector('.divavodi-thinking-count')?.textContent ?? null).toBe(count);
  });

  it('names the first running call while not done, and nothing for question calls alone', () => {
    const { container, rerender } = render(
      <ThoughtBlock
        toolCalls={[call('a', 'Glob', 'completed'), call('b', 'Bash', 'running', { input: { command: 'npm test' } })]}
        isStreaming
      />,
    );
    expect(container.querySelector('.divavodi-thinking-current')?.textContent).toBe('Bash: npm test');
    rerender(<ThoughtBlock toolCalls={[call('q', 'AskUserQuestion', 'running')]} />);
    expect(container.innerHTML).toBe('');
  });

  it('counts elapsed seconds while streaming', () => {
    vi.useFakeTimers();
    const { container } = render(<ThoughtBlock toolCalls={[call('a', 'Read', 'running')]} isStreaming />);
    act(() => vi.advanceTimersByTime(75_000));
    expect(container.querySelector('.divavodi-thinking-time')?.textContent).toBe('1m 15s');
  });
});

describe('streaming message and questions', () => {
  const questions = [
    { header: 'Pick', question: 'Which?', options: [{ label: 'A', description: 'first' }, { label: 'B' }] },
  ];

  it('a reply of only a question shows the form, no thought block, and hides the text', () => {
    const onAnswer = vi.fn();
    const { container } = render(
      <StreamingMessage
        content="hidden text"
        toolCalls={[call('q', 'AskUserQuestion', 'running', { input: { questions } })]}
        onAnswerQuestion={onAnswer}
      />,
    );
    expect(container.querySelector('.divavodi-thinking-block')).toBeNull();
    expect(container.textContent).not.toContain('hidden text');
    fireEvent.click(screen.getByText('Something else'));
    fireEvent.change(screen.getByPlaceholderText('Please specify...'), { target: { value: 'C' } });
    fireEvent.click(screen.getByText('Submit'));
    expect(onAnswer).toHaveBeenCalledWith([{ header: 'Pick', selectedOptions: ['Other: C'], otherText: 'C' }]);
  });

  it('shows "Thinking..." with the time before anything arrives', () => {
    vi.useFakeTimers();
    render(<StreamingMessage content="  " toolCalls={[]} />);
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByText('Thinking... 3s')).toBeTruthy();
  });

  it('a question without options offers no choice and cannot be submitted', () => {
    render(<InlineQuestionForm questions={[{ question: 'Free text?' }]} onAnswer={vi.fn()} />);
    expect(screen.queryByText('Something else')).toBeNull();
    expect((screen.getByText('Submit') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('markdown', () => {
  it('code blocks: a language gets a label that copies the plain code, none gets the inline class', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { container } = render(<ChatMarkdown content={'```js\nconst a = "x";\n```\n\n```\nplain\n```'} />);
    // the first render loads the markdown chunk; look only inside this render, since a warm-up
    // started by another test may still have its hidden sample on the page
    const label = await within(container).findByTitle('Click to copy', {}, { timeout: 10000 });
    const wrappers = container.querySelectorAll('.divavodi-code-wrapper');
    expect([...wrappers].map((w) => w.className)).toEqual([
      'divavodi-code-wrapper has-language',
      'divavodi-code-wrapper',
    ]);
    expect(wrappers[0].querySelector('code')?.className).toContain('language-js');
    expect(wrappers[1].querySelector('code')?.className).toBe('chat-inline-code');
    fireEvent.click(label);
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('const a = "x";\n'));
    expect(await screen.findByText('copied!')).toBeTruthy();
  });

  it('links never navigate the window; outside ones go to the system browser', async () => {
    const bridge = setupHarness({ 'plugin:opener|open_url': () => null });
    render(
      <ChatMarkdown content="[note](notes/a.md) [anchor](#top) [site](https://example.com/x) [mail](mailto:a@b.c)" />,
    );
    for (const name of ['note', 'anchor', 'site', 'mail']) {
      const link = await screen.findByText(name);
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      link.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    expect(bridge.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([
      'https://example.com/x',
      'mailto:a@b.c',
    ]);
  });

  it('a reopened reply is space until it is drawn, never its markdown source', async () => {
    const content = Array.from({ length: 40 }, (_, i) => `Point **${i}**\n\n- item ${i}`).join('\n\n');
    const { container } = render(<MessageBubble message={{ id: 'a', role: 'assistant', content, timestamp: 1 }} />);
    const source = () => /\*\*|^- item/m.test(container.textContent ?? '');
    expect(source()).toBe(false);
    await waitFor(() => expect(container.querySelectorAll('strong')).toHaveLength(40), { timeout: 10000 });
    expect(container.querySelector('.divavodi-md-pending, .divavodi-md-plain')).toBeNull();
    expect(source()).toBe(false);
  });

  it("a reply drawn before and opened again is laid out a frame's worth at a time, then wholly", async () => {
    const line = 'words '.repeat(80);
    const content = Array.from({ length: 60 }, (_, i) => `Point **${i}** ${line}`).join('\n\n');
    const message = { id: 'a', role: 'assistant', content, timestamp: 1 };
    const first = render(<MessageBubble message={message} />);
    await waitFor(() => expect(first.container.querySelectorAll('strong')).toHaveLength(60), { timeout: 10000 });
    first.unmount();
    // every block is parsed already; 30 KB of text is still more than one frame lays out
    const { container } = render(<MessageBubble message={message} />);
    const drawn = container.querySelectorAll('strong').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(60);
    await waitFor(() => expect(container.querySelectorAll('strong')).toHaveLength(60), { timeout: 10000 });
    expect(container.querySelector('.divavodi-md-pending')).toBeNull();
  });

  it('a reply on screen is committed without drawing any of it again', async () => {
    await preloadChatMarkdown();
    const content = 'Para **one**.\n\nThe tail, still **open**';
    const view = (streaming: boolean) => <MessageView role="assistant" content={content} streaming={streaming} />;
    const { container, rerender } = render(view(true));
    await waitFor(() => expect(container.querySelectorAll('strong')).toHaveLength(2));
    const blocks = [...container.querySelectorAll('.divavodi-md-block')];
    rerender(view(false));
    expect([...container.querySelectorAll('.divavodi-md-block')]).toEqual(blocks);
    expect(blocks.every((b) => b.isConnected && !b.matches('.divavodi-md-pending'))).toBe(true);
  });

  it("a long reply that arrives at once goes on screen a frame's worth at a time, also once committed", async () => {
    await preloadChatMarkdown();
    const line = 'words '.repeat(80);
    const content = Array.from({ length: 60 }, (_, i) => `Point **${i}** ${line}`).join('\n\n');
    const view = (streaming: boolean) => <MessageView role="assistant" content={content} streaming={streaming} />;
    const { container, rerender } = render(view(true));
    rerender(view(false));
    const mounted = container.querySelectorAll('.divavodi-markdown > *').length;
    expect(mounted).toBeGreaterThan(0);
    expect(mounted).toBeLessThan(60);
    await waitFor(() => expect(container.querySelectorAll('strong')).toHaveLength(60), { timeout: 10000 });
  });

  it("a long reply committed before the markdown has loaded still goes on screen a frame's worth at a time", async () => {
    // a fresh copy of the module: nothing loaded yet, as in the session's first reply
    vi.resetModules();
    const fresh = await import('./MessageView');
    const markdown = await import('./ChatMarkdown');
    const line = 'words '.repeat(80);
    const content = Array.from({ length: 60 }, (_, i) => `Point **${i}** ${line}`).join('\n\n');
    const view = (streaming: boolean) => <fresh.MessageView role="assistant" content={content} streaming={streaming} />;
    const { container, rerender } = render(view(true));
    rerender(view(false));
    expect(container.querySelector('.divavodi-markdown')).toBeNull();
    // the count in the very commit that first shows the text
    let first = -1;
    const watcher = new MutationObserver(() => {
      const shown = container.querySelector('.divavodi-markdown');
      if (first < 0 && shown) first = shown.children.length;
    });
    watcher.observe(container, { childList: true, subtree: true });
    await act(() => markdown.preloadChatMarkdown());
    await waitFor(() => expect(container.querySelectorAll('strong')).toHaveLength(60), { timeout: 10000 });
    watcher.disconnect();
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(60);
  });

  it('text from the tool is never HTML', async () => {
    const { container } = render(
      <MessageBubble
        message={{ id: 'm', role: 'assistant', content: 'Hi <img src=x onerror="alert(1)"> <b>bold</b>', timestamp: 1 }}
      />,
    );
    await screen.findByText(/Hi/);
    expect(container.querySelector('img, b')).toBeNull();
  });

  it('a user message with empty content shows no text block; a committed reply has a copy button', async () => {
    const { container, rerender } = render(
      <MessageBubble message={{ id: 'u', role: 'user', content: '', timestamp: 1 }} />,
    );
    expect(container.querySelector('.divavodi-message.divavodi-message-user .divavodi-text-block')).toBeNull();
    rerender(<MessageBubble message={{ id: 'a', role: 'assistant', content: 'done', timestamp: 1 }} />);
    expect(await screen.findByTitle('Copy to clipboard')).toBeTruthy();
  });
});
