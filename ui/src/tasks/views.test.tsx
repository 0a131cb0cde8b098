import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_VAULT, STILL_ANSWERING, useChatStore } from '../stores/chatStore';
import { useStore } from '../stores/store';
import { setupHarness } from '../test/harness';
import { useFocusStore } from './focusStore';
import { useGtdStore } from './gtdStore';
import { InboxView, NEEDS_VAULT } from './InboxView';
import { ItemDetailPanel } from './ItemDetailPanel';
import { TasksView } from './TasksView';
import { TodayView } from './TodayView';
import { makeTestVault } from './testVault';
import { LIST_STEP } from './useProgressiveList';
import { PREVIEW_CHARS } from './viewRules';

const store = () => useGtdStore.getState();
const flush = () => act(async () => {});

beforeEach(() => {
  setupHarness();
});

// Showing a view starts its load at once; the file format loads with the first one.
async function show(view: JSX.Element) {
  const result = render(view);
  await waitFor(() => expect(store().isLoading).toBe(false));
  await flush();
  return result;
}

describe('Inbox', () => {
  const field = () =>
    screen.getByPlaceholderText("What's on your mind? Use #tags to categorize...") as HTMLInputElement;

  it('captures a thought with its tags into the vault, empties the field, and counts "1 items"', async () => {
    const tv = makeTestVault();
    setupHarness(tv.handlers);
    store().setVaultPath(tv.vault);
    await show(<InboxView />);
    await act(async () => {
      for (const item of [...store().items])
        if (item.status === 'inbox' || item.status === 'clarify') await store().deleteItem(item.id);
    });
    expect(screen.getByText('Inbox Zero')).toBeTruthy();
    expect(document.activeElement).toBe(field());
    fireEvent.change(field(), { target: { value: '   ' } });
    expect((screen.getByLabelText('Capture') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field(), { target: { value: 'Buy milk #errands #home' } });
    fireEvent.submit(field().form!);
    expect(field().value).toBe('');
    expect(await screen.findByText('1 items')).toBeTruthy();
    expect(store().items.at(-1)).toMatchObject({ title: 'Buy milk', tags: ['errands', 'home'], status: 'inbox' });
    expect(screen.getByText('New (1)')).toBeTruthy();
    expect(tv.files()).toEqual(['_system/inbox/buy-milk.md']);
    expect(screen.queryByRole('alert')).toBeNull();
    tv.remove();
  });

  it('shows only the start of a very long description', async () => {
    await show(<InboxView />);
    act(() =>
      useGtdStore.setState({ items: [{ ...store().items[0], description: `Long ${'x '.repeat(1_000_000)}` }] }),
    );
    const shown = document.querySelector('.inbox-view__item-description')!.textContent!;
    expect(shown.startsWith('Long x x')).toBe(true);
    expect(shown.length).toBeLessThanOrEqual(PREVIEW_CHARS + 1);
  });

  it('a capture that cannot be written keeps its text, says why and leaves no item in the list', async () => {
    const tv = makeTestVault();
    setupHarness(tv.handlers);
    store().setVaultPath(tv.vault);
    // the inbox folder leads out of the vault: the scan does not enter it
    tv.linkedOut.add('_system/inbox');
    await show(<InboxView />);
    const before = store().items.map((i) => i.id);
    fireEvent.change(field(), { target: { value: 'Buy milk #errands' } });
    fireEvent.submit(field().form!);
    expect((await screen.findByRole('alert')).textContent).toBe(
      `The task was not captured: Refused to write outside the vault: ${tv.vault}/_system/inbox`,
    );
    expect(field().value).toBe('Buy milk #errands');
    expect(store().items.map((i) => i.id)).toEqual(before);
    expect(tv.files()).toEqual([]);
    fireEvent.change(field(), { target: { value: 'Buy milk #errands #home' } });
    expect(screen.queryByRole('alert')).toBeNull();
    tv.remove();
  });

  it('without a vault keeps the text and says a vault is needed', async () => {
    await show(<InboxView />);
    const before = store().items;
    fireEvent.change(field(), { target: { value: 'Buy milk #errands' } });
    fireEvent.submit(field().form!);
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(NEEDS_VAULT);
    expect(field().value).toBe('Buy milk #errands');
    expect(store().items).toBe(before);
    fireEvent.change(field(), { target: { value: 'Buy milk #errands #home' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('Today', () => {
  it('shows the sample figures and fills a focus slot, setting the today flag only when the focus took it', async () => {
    await show(<TodayView />);
    expect(screen.getByText('Ready for Review (2)')).toBeTruthy();
    expect(screen.getAllByText('Add focus item')).toHaveLength(3);
    fireEvent.click(screen.getAllByText('Add focus item')[0]);
    fireEvent.click(screen.getByText('Update package dependencies'));
    await flush();
    expect(useFocusStore.getState().focusItemIds).toEqual(['item-6']);
    expect(store().getItem('item-6')?.isToday).toBe(true);
    expect(screen.getAllByText('Add focus item')).toHaveLength(2);
  });

  it('leaves the today flag alone when the focus is full by the time a task is chosen', async () => {
    await show(<TodayView />);
    act(() => useFocusStore.getState().setFocusItems(['item-4', 'item-5']));
    fireEvent.click(screen.getByText('Add focus item'));
    act(() => useFocusStore.getState().setFocusItems(['item-4', 'item-5', 'item-7']));
    fireEvent.click(screen.getByText('Update package dependencies'));
    await flush();
    expect(useFocusStore.getState().focusItemIds).toEqual(['item-4', 'item-5', 'item-7']);
    expect(store().getItem('item-6')?.isToday).toBe(false);
  });

  it('marking a focus item done frees its slot; removing it keeps its today flag', async () => {
    await show(<TodayView />);
    act(() => useFocusStore.getState().setFocusItems(['item-4', 'item-5']));
    fireEvent.click(
      within(screen.getByText('Review the sign-in pull request').closest('div.today-view__focus-item')!).getByTitle(
        'Mark as done',
      ),
    );
    fireEvent.click(
      within(
        screen.getByText('Write a blog post on AI and productivity').closest('div.today-view__focus-item')!,
      ).getByTitle('Remove from focus'),
    );
    await flush();
    expect(useFocusStore.getState().focusItemIds).toEqual([]);
    expect(store().getItem('item-5')?.status).toBe('done');
    expect(store().getItem('item-4')?.isToday).toBe(true);
    expect(store().editingItemId).toBeNull();
  });
});

describe('Tasks', () => {
  it('leaves out project tasks and, by default, done and someday ones', async () => {
    await show(<TasksView />);
    expect(screen.getByText('All (7)')).toBeTruthy();
    expect(screen.getByText('Active (6)')).toBeTruthy();
    expect(screen.getByText('Today (2)')).toBeTruthy();
    expect(screen.queryByText('Build the landing page hero section')).toBeNull();
    expect(screen.queryByText('Learn a new language for back-end work')).toBeNull();
  });

  it('sets a done task back to ready with its check button', async () => {
    await show(<TasksView />);
    await act(async () => store().setStatus('item-6', 'done'));
    fireEvent.click(screen.getByText('Done'));
    const row = screen.getByText('Update package dependencies').closest('.tasks-view__item')!;
    expect(row.className).toContain('tasks-view__item--done');
    fireEvent.click(row.querySelector('.tasks-view__check')!);
    await flush();
    expect(store().getItem('item-6')?.status).toBe('ready');
  });

  async function runFixLogin() {
    useStore.setState({ vaultPath: '/v' });
    await show(<TasksView />);
    await act(async () =>
      store().updateItem('item-5', {
        title: 'Fix login',
        description: 'Users cannot sign in',
        tags: ['auth', 'urgent'],
      }),
    );
    const row = screen.getByText('Fix login').closest('.tasks-view__item') as HTMLElement;
    fireEvent.click(within(row).getByTitle('Run with Claude'));
    fireEvent.click(within(row).getByTitle('Run with Claude'));
    await flush();
    return row;
  }

  it('"Run with Claude" sends the task once and marks it executing when the chat took the run', async () => {
    const bridge = setupHarness({ start_chat: () => 'run-1', send_message: () => null });
    useChatStore.setState({ workspacePath: '/v' });
    const row = await runFixLogin();
    expect(bridge.callsOf('start_chat')).toHaveLength(1);
    expect(bridge.callsOf('send_message')[0].args.message).toBe(
      'Working directory: /v\n\nExecute this task: **Fix login**\n\nDetails:\nUsers cannot sign in\n\nTags: auth, urgent',
    );
    expect(store().getItem('item-5')?.status).toBe('executing');
    expect(store().editingItemId).toBeNull();
    expect(within(row).getByTitle('Running with Claude')).toBeTruthy();
    expect(within(row).queryByRole('alert')).toBeNull();
  });

  it.each<[string, Partial<ReturnType<typeof useChatStore.getState>>, string]>([
    ['no vault', { workspacePath: null }, NO_VAULT],
    ['a run still streaming', { workspacePath: '/v', isStreaming: true }, STILL_ANSWERING],
    ['a tool that cannot start', { workspacePath: '/v' }, 'claude: command not found'],
  ])('when the chat refuses the run (%s) the row says why and the task stays ready', async (_name, chat, reason) => {
    const bridge = setupHarness({
      start_chat: () => Promise.reject('claude: command not found'),
      send_message: () => null,
    });
    useChatStore.setState(chat);
    const row = await runFixLogin();
    expect(within(row).getByRole('alert').textContent).toBe(reason);
    expect(store().getItem('item-5')?.status).toBe('ready');
    expect(bridge.callsOf('send_message')).toHaveLength(0);
    expect((within(row).getByTitle('Run with Claude') as HTMLButtonElement).disabled).toBe(false);
  });

  it('mounts a long list a step at a time as its end comes into reach', async () => {
    const observers: ((entries: { isIntersecting: boolean }[]) => void)[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: (entries: { isIntersecting: boolean }[]) => void) {
          observers.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    await show(<TasksView />);
    const many = Array.from({ length: 2 * LIST_STEP + 5 }, (_, n) => ({
      ...store().items[5],
      id: `t-${n}`,
      title: `T ${n}`,
    }));
    act(() => useGtdStore.setState({ items: many }));
    const rows = () => document.querySelectorAll('.tasks-view__item').length;
    expect(rows()).toBe(LIST_STEP);
    expect(screen.getByText(`Active (${many.length})`)).toBeTruthy();
    act(() => observers.at(-1)!([{ isIntersecting: true }]));
    expect(rows()).toBe(2 * LIST_STEP);
    act(() => observers.at(-1)!([{ isIntersecting: true }]));
    expect(rows()).toBe(many.length);
    expect(document.querySelector('.gtd-list-more')).toBeNull();
    vi.unstubAllGlobals();
  });

  it('logs a failed hand-over and lets the row run again', async () => {
    useChatStore.setState({ workspacePath: '/v', sendMessage: vi.fn(async () => Promise.reject('no chat')) });
    await show(<TasksView />);
    const row = screen.getByText('Update package dependencies').closest('.tasks-view__item') as HTMLElement;
    fireEvent.click(within(row).getByTitle('Run with Claude'));
    await flush();
    expect(console.error).toHaveBeenCalledWith('Failed to run task:', 'no chat');
    expect((within(row).getByTitle('Run with Claude') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('the item editor', () => {
  async function openEditor(id = 'item-6') {
    await act(async () => store().loadData());
    const onClose = vi.fn();
    render(<ItemDetailPanel itemId={id} onClose={onClose} />);
    return onClose;
  }
  const title = () => screen.getByPlaceholderText('Title') as HTMLInputElement;

  it('keeps unsaved edits across a reload of the lists, and a status click saves at once and refills', async () => {
    await openEditor();
    fireEvent.change(title(), { target: { value: 'Edited, not saved' } });
    await act(async () => store().loadData());
    expect(title().value).toBe('Edited, not saved');
    fireEvent.click(screen.getByText('Blocked'));
    await flush();
    expect(store().getItem('item-6')?.status).toBe('blocked');
    expect(title().value).toBe('Update package dependencies');
    expect(screen.getByText('Blocked').getAttribute('aria-pressed')).toBe('true');
  });

  it('saves the form and closes; tags are split at commas and an empty project is none', async () => {
    const onClose = await openEditor('item-8');
    fireEvent.change(title(), { target: { value: 'New title' } });
    fireEvent.change(screen.getByLabelText('Tags (comma separated)'), { target: { value: 'a, , b ' } });
    fireEvent.change(screen.getByLabelText('Project'), { target: { value: '' } });
    fireEvent.click(screen.getByText('Save'));
    await flush();
    expect(store().getItem('item-8')).toMatchObject({ title: 'New title', tags: ['a', 'b'], projectId: undefined });
    expect(onClose).toHaveBeenCalled();
  });

  it('stays open and logs when the save fails', async () => {
    const onClose = await openEditor();
    useGtdStore.setState({ updateItem: vi.fn().mockRejectedValue('Failed to write file: disk full') });
    fireEvent.click(screen.getByText('Save'));
    expect(screen.getByText('Saving...')).toBeTruthy();
    await flush();
    expect(console.error).toHaveBeenCalledWith('Failed to save item:', 'Failed to write file: disk full');
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText('Save')).toBeTruthy();
  });

  it.each([
    [false, 1, 0],
    [true, 0, 1],
  ])('deletes only after the confirmation answers yes (answer %s)', async (answer, left, closed) => {
    let answerWith: (v: boolean) => void = () => {};
    window.confirm = vi.fn(() => new Promise<boolean>((r) => (answerWith = r)) as unknown as boolean);
    const onClose = await openEditor();
    fireEvent.click(screen.getByText('Delete'));
    await flush();
    expect(window.confirm).toHaveBeenCalledWith('Are you sure you want to delete this item?');
    expect(store().items.filter((i) => i.id === 'item-6')).toHaveLength(1);
    await act(async () => answerWith(answer));
    expect(store().items.filter((i) => i.id === 'item-6')).toHaveLength(left);
    expect(onClose).toHaveBeenCalledTimes(closed);
  });

  it('offers without a vault the sample projects, in a vault only projects with a file', async () => {
    await openEditor();
    const options = () => [...(screen.getByLabelText('Project') as HTMLSelectElement).options].map((o) => o.text);
    expect(options()).toEqual(['No Project', 'Norvu Launch', 'API v2', 'Documentation overhaul']);
    act(() => {
      store().setVaultPath('/v');
      useGtdStore.setState({
        projects: [
          ...store().projects,
          { ...store().projects[0], id: 'proj-x', title: 'Mine', filePath: '/v/projects/proj-x/project.md' },
        ],
      });
    });
    expect(options()).toEqual(['No Project', 'Mine']);
  });

  it('shows "Item not found" for an unknown id', async () => {
    await openEditor('nope');
    expect(screen.getByText('Item not found')).toBeTruthy();
  });
});
