import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useChatStore } from '../stores/chatStore';
import { useStore } from '../stores/store';
import type { FakeBridge } from '../test/fakeBridge';
import { setupHarness } from '../test/harness';
import { EditorPane, followLink } from './EditorPane';

// happy-dom cannot run Monaco: a textarea stands in, with the props it was given.
vi.mock('./CodeEditor', () => ({
  default: (props: {
    value: string;
    language: string;
    options: Record<string, unknown>;
    onChange: (t: string) => void;
  }) => (
    <textarea
      data-testid="code-editor"
      data-language={props.language}
      data-wrap={String(props.options.wordWrap)}
      value={props.value}
      onChange={(event) => props.onChange(event.target.value)}
    />
  ),
}));

// Pass-through spies on both markdown renderers, to count how often a note is parsed.
const parses = vi.hoisted(() => ({ count: 0 }));
vi.mock('react-markdown', async (original) => {
  const m = await original<typeof import('react-markdown')>();
  const Markdown = (props: Parameters<typeof m.default>[0]) => {
    parses.count++;
    return m.default(props);
  };
  return { ...m, default: Markdown };
});
vi.mock('../chat/markdownPipeline', async (original) => {
  const m = await original<typeof import('../chat/markdownPipeline')>();
  return {
    ...m,
    renderMarkdown: (...args: Parameters<typeof m.renderMarkdown>) => {
      parses.count++;
      return m.renderMarkdown(...args);
    },
  };
});

let bridge: FakeBridge;

beforeEach(() => {
  bridge = setupHarness({ read_file: ({ path }) => `text of ${path}`, write_file: () => null });
  useStore.setState({ vaultPath: '/v' });
});

async function open(path: string) {
  await act(() => useStore.getState().openFile(path, path.slice(path.lastIndexOf('/') + 1)));
}

const status = () => document.querySelector('.protyle__header-status')?.textContent;
const saveKey = (extra: object = {}) => {
  const event = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, cancelable: true, ...extra });
  window.dispatchEvent(event);
  return event;
};

describe('header and content', () => {
  it('without a file asks for one', () => {
    render(<EditorPane />);
    expect(screen.getByText('Select a file to edit')).toBeTruthy();
  });

  it('edits a text file: typing marks Modified, the tree reloading shows Loading...', async () => {
    render(<EditorPane />);
    await open('/v/run.sh');
    const editor = await screen.findByTestId('code-editor');
    expect(editor.getAttribute('data-language')).toBe('shell');
    expect(document.querySelector('.protyle__header-lang')?.textContent).toBe('shell');
    expect(document.querySelector('.protyle__header-toggle')).toBeNull();
    expect(status()).toBe('Saved');
    fireEvent.change(editor, { target: { value: 'changed' } });
    expect(status()).toBe('Modified');
    act(() => useStore.setState({ isLoading: true }));
    expect(status()).toBe('Loading...');
  });

  it('markdown starts in preview, Edit shows the editor wrapped, and another file starts in preview again', async () => {
    render(<EditorPane />);
    await open('/v/a.md');
    expect(screen.queryByTestId('code-editor')).toBeNull();
    expect(screen.getByTitle('Preview mode').classList.contains('toggle-btn--active')).toBe(true);
    fireEvent.click(screen.getByTitle('Edit mode'));
    expect((await screen.findByTestId('code-editor')).getAttribute('data-wrap')).toBe('on');
    await open('/v/b.md');
    expect(screen.queryByTestId('code-editor')).toBeNull();
    expect(screen.getByTitle('Preview mode').classList.contains('toggle-btn--active')).toBe(true);
  });

  it('a file that cannot be read shows the panel, and its button asks the assistant', async () => {
    bridge.on('read_file', () => {
      throw 'Failed to read file: stream did not contain valid UTF-8';
    });
    const sendMessage = vi.fn(async () => true);
    useChatStore.setState({ sendMessage });
    render(<EditorPane />);
    await open('/v/a.bin');
    expect(screen.getByText('Preview Not Available')).toBeTruthy();
    fireEvent.click(screen.getByText('Ask AI to identify this file'));
    expect(sendMessage).toHaveBeenCalledWith('@/v/a.bin What type of file is this and what does it contain?');
  });

  it('Close file closes it', async () => {
    render(<EditorPane />);
    await open('/v/x.txt');
    fireEvent.click(screen.getByTitle('Close file'));
    await screen.findByText('Select a file to edit');
  });
});

describe('saving', () => {
  it('Ctrl+S is always prevented and writes only a dirty file; Ctrl+Shift+S is no save key', async () => {
    render(<EditorPane />);
    expect(saveKey().defaultPrevented).toBe(true);
    await open('/v/x.txt');
    saveKey();
    expect(bridge.callsOf('write_file')).toHaveLength(0);
    fireEvent.change(await screen.findByTestId('code-editor'), { target: { value: 'new' } });
    saveKey({ key: 'S', shiftKey: true });
    expect(bridge.callsOf('write_file')).toHaveLength(0);
    saveKey({ ctrlKey: false, metaKey: true });
    await waitFor(() => expect(status()).toBe('Saved'));
    expect(bridge.callsOf('write_file')[0].args).toEqual({ path: '/v/x.txt', content: 'new' });
  });

  it('a failed save alerts and stays Modified', async () => {
    bridge.on('write_file', () => {
      throw 'Failed to write file: Permission denied (os error 13)';
    });
    const alert = vi.fn();
    window.alert = alert;
    render(<EditorPane />);
    await open('/v/x.txt');
    fireEvent.change(await screen.findByTestId('code-editor'), { target: { value: 'new' } });
    saveKey();
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Failed to save file'));
    expect(status()).toBe('Modified');
  });
});

describe('markdown preview', () => {
  it.each([
    ['a short note', '# Top\n\nshort body\n', 1, 1],
    // of a long note, the pieces at its top
    ['a long note', `# Top\n\n${'A paragraph of a long note.\n\n'.repeat(2000)}`, 300, 2],
  ])('%s is not parsed again when the tree reloads or the loading flag changes', async (_, text, paragraphs, min) => {
    bridge.on('read_file', () => text);
    bridge.on('read_directory', () => []);
    render(<EditorPane />);
    await open('/v/note.md');
    await screen.findByRole('heading', { name: 'Top' });
    await waitFor(() => expect(document.querySelectorAll('.markdown-body p').length).toBeGreaterThanOrEqual(paragraphs));
    const parsed = parses.count;
    expect(parsed).toBeGreaterThanOrEqual(min);
    act(() => useStore.setState({ isLoading: true }));
    act(() => useStore.setState({ isLoading: false }));
    await act(() => useStore.getState().loadFiles());
    expect(parses.count).toBe(parsed);
  });
});

describe('links', () => {
  it('web and mail links go to the system opener, vault links open in the pane', async () => {
    bridge.on('plugin:opener|open_url', () => null);
    const openWindow = vi.spyOn(window, 'open').mockReturnValue(null);
    await open('/v/x/n.md');
    await followLink('https://example.com/');
    await followLink('mailto:me@example.com');
    expect(bridge.callsOf('plugin:opener|open_url').map((c) => c.args)).toEqual([
      { url: 'https://example.com/' },
      { url: 'mailto:me@example.com' },
    ]);
    expect(openWindow).not.toHaveBeenCalled();
    await followLink('../my%20note#top');
    expect(useStore.getState()).toMatchObject({ selectedFile: '/v/my note.md', selectedFileName: 'my note.md' });
    await followLink('#top');
    expect(useStore.getState().selectedFile).toBe('/v/my note.md');
  });
});
