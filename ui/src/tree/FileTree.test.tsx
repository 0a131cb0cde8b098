import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileEntry } from '../services/types';
import { useStore } from '../stores/store';
import type { FakeBridge } from '../test/fakeBridge';
import { flush, setupHarness } from '../test/harness';
import { FileTree } from './FileTree';
import { deleteNode, renameNode } from './treeActions';

const entry = (path: string, is_dir = false): FileEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  is_dir,
  children: null,
});

const LISTINGS: Record<string, FileEntry[]> = {
  '/v': [entry('/v/docs', true), entry('/v/a.md'), entry('/v/README')],
  '/v/docs': [entry('/v/docs/n.md')],
};

// What get_file_info finds: every listed entry, and the hidden files no listing shows.
const HIDDEN = ['/v/.env'];
function fileInfo({ path }: Record<string, unknown>) {
  const listed = Object.values(LISTINGS)
    .flat()
    .find((e) => e.path === path);
  if (!listed && !HIDDEN.includes(path as string)) throw 'File does not exist';
  return {
    path,
    name: (path as string).slice((path as string).lastIndexOf('/') + 1),
    size: 1,
    modified: 1,
    is_dir: !!listed?.is_dir,
  };
}

let bridge: FakeBridge;

beforeEach(() => {
  bridge = setupHarness({
    read_directory: ({ path }) => LISTINGS[path as string] ?? [],
    read_file: () => 'text',
    get_file_info: fileInfo,
  });
});

async function showVault() {
  useStore.setState({ vaultPath: '/v' });
  render(<FileTree />);
  await act(() => useStore.getState().loadFiles());
  await screen.findByText('a.md');
}

const rowOf = (path: string) => document.querySelector(`[data-node-path="${path}"]`) as HTMLElement;
const contentOf = (path: string) => rowOf(path).querySelector('.tree-node__content') as HTMLElement;
const menuItems = () => [...document.querySelectorAll('.context-menu__item')].map((b) => b.textContent);

describe('header and states', () => {
  it('without a vault: "No Vault", only Open Vault, and the empty state', () => {
    render(<FileTree />);
    expect(screen.getByText('No Vault')).toBeTruthy();
    expect([...document.querySelectorAll('.dock__button')].map((b) => b.getAttribute('title'))).toEqual(['Open Vault']);
    expect(screen.getByText('Open a vault to get started')).toBeTruthy();
    fireEvent.contextMenu(document.querySelector('.tree-container')!);
    expect(document.querySelector('.context-menu')).toBeNull();
  });

  it('with a vault: its last segment, four buttons then Open Vault, and the rows with their attributes', async () => {
    await showVault();
    expect(screen.getByText('v')).toBeTruthy();
    expect([...document.querySelectorAll('.dock__button')].map((b) => b.getAttribute('title'))).toEqual([
      '新建文件',
      '新建文件夹',
      '上传文件',
      'Refresh',
      'Open Vault',
    ]);
    expect(rowOf('/v/a.md').dataset.nodeId).toBe('/v/a.md');
    expect(rowOf('/v/README').querySelector('[data-icon]')?.getAttribute('data-icon')).toBe('file');
  });

  it('shows "Loading..." while loading and the hint when the vault is empty', async () => {
    useStore.setState({ vaultPath: '/v', isLoading: true });
    render(<FileTree />);
    expect(screen.getByText('Loading...')).toBeTruthy();
    act(() => useStore.setState({ isLoading: false }));
    expect(screen.getByText('No files found')).toBeTruthy();
    expect(screen.getByText('Right-click to create a new file')).toBeTruthy();
  });
});

describe('rows', () => {
  it('a folder click opens and loads it; closing reloads it; the chevron only toggles', async () => {
    await showVault();
    fireEvent.click(contentOf('/v/docs'));
    await screen.findByText('n.md');
    expect(bridge.callsOf('read_directory').map((c) => c.args.path)).toEqual(['/v', '/v/docs']);

    fireEvent.click(contentOf('/v/docs'));
    await waitFor(() => expect(screen.queryByText('n.md')).toBeNull());
    expect(bridge.callsOf('read_directory')).toHaveLength(3);

    fireEvent.click(rowOf('/v/docs').querySelector('.tree-node__toggle')!);
    await screen.findByText('n.md');
    expect(bridge.callsOf('read_directory')).toHaveLength(3);
  });

  it('a file click opens it and marks its row selected', async () => {
    await showVault();
    fireEvent.click(contentOf('/v/a.md'));
    await waitFor(() => expect(useStore.getState().selectedFile).toBe('/v/a.md'));
    await waitFor(() => expect(rowOf('/v/a.md').classList.contains('tree-node--selected')).toBe(true));
  });

  it('window focus reloads the tree', async () => {
    await showVault();
    const before = bridge.callsOf('read_directory').length;
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await flush();
    expect(bridge.callsOf('read_directory').length).toBe(before + 1);
  });
});

describe('context menu', () => {
  it('a row offers all four items; empty space only the two; Escape and outside presses close it', async () => {
    await showVault();
    fireEvent.contextMenu(contentOf('/v/a.md'));
    expect(menuItems()).toEqual(['New File', 'New Folder', 'Rename', 'Delete']);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(document.querySelector('.context-menu')).toBeNull();

    fireEvent.contextMenu(document.querySelector('.tree-container')!);
    expect(menuItems()).toEqual(['New File', 'New Folder']);
    fireEvent.mouseDown(document.body);
    expect(document.querySelector('.context-menu')).toBeNull();
  });

  it("New File from a file row creates it in the file's folder and opens it", async () => {
    bridge.on('create_file', () => null);
    await showVault();
    fireEvent.click(contentOf('/v/docs'));
    await screen.findByText('n.md');
    const prompt = vi.fn(() => 'new.md');
    window.prompt = prompt;
    fireEvent.contextMenu(contentOf('/v/docs/n.md'));
    fireEvent.click(screen.getByText('New File'));
    await waitFor(() => expect(useStore.getState().selectedFile).toBe('/v/docs/new.md'));
    expect(prompt).toHaveBeenCalledWith('Enter file name:', 'untitled.md');
    expect(bridge.callsOf('create_file')[0].args).toEqual({ path: '/v/docs/new.md', content: '' });
  });

  it('a cancelled prompt creates nothing; a failing create is alerted', async () => {
    bridge.on('create_file', () => {
      throw 'File already exists';
    });
    const alert = vi.fn();
    window.alert = alert;
    await showVault();
    window.prompt = () => null;
    fireEvent.click(document.querySelector('button[title="新建文件"]')!);
    expect(bridge.callsOf('create_file')).toHaveLength(0);
    window.prompt = () => 'a.md';
    fireEvent.click(document.querySelector('button[title="新建文件"]')!);
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Failed to create: File already exists'));
  });

  it("the header's New Folder form refuses a loaded name without the back end, then creates", async () => {
    bridge.on('create_directory', () => null);
    await showVault();
    fireEvent.click(document.querySelector('button[title="新建文件夹"]')!);
    const input = screen.getByPlaceholderText('文件夹名称...');
    fireEvent.change(input, { target: { value: 'Docs' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(await screen.findByText('"Docs" 已存在，请使用其他名称')).toBeTruthy();
    expect(bridge.callsOf('create_directory')).toHaveLength(0);
    fireEvent.change(input, { target: { value: ' New ' } });
    expect(screen.queryByText('"Docs" 已存在，请使用其他名称')).toBeNull();
    fireEvent.click(screen.getByText('确认'));
    await waitFor(() => expect(document.querySelector('.new-folder-form')).toBeNull());
    expect(bridge.callsOf('create_directory')[0].args).toEqual({ path: '/v/New' });
  });
});

describe('upload', () => {
  it('copies in order, stops at the first failure, alerts it and does not reload', async () => {
    bridge.on('plugin:dialog|open', () => ['/home/me/one.md', 'C:\\tmp\\two.md', '/home/me/three.md']);
    bridge.on('copy_file_to_vault', ({ src }) => {
      if (src === 'C:\\tmp\\two.md') throw 'Failed to copy file: No space left on device (os error 28)';
      return null;
    });
    const alert = vi.fn();
    window.alert = alert;
    await showVault();
    fireEvent.click(document.querySelector('button[title="上传文件"]')!);
    await waitFor(() =>
      expect(alert).toHaveBeenCalledWith('上传失败: Failed to copy file: No space left on device (os error 28)'),
    );
    expect(bridge.callsOf('copy_file_to_vault').map((c) => c.args)).toEqual([
      { src: '/home/me/one.md', dest: '/v/one.md' },
      { src: 'C:\\tmp\\two.md', dest: '/v/two.md' },
    ]);
    // each name is looked up on disk before its copy
    expect(bridge.callsOf('get_file_info').map((c) => c.args.path)).toEqual(['/v/one.md', '/v/two.md']);
    await waitFor(() =>
      expect(document.querySelector('button[title="上传文件"]')?.hasAttribute('disabled')).toBe(false),
    );
  });

  it.each([
    [false, ['/v/fresh.md'], 'text'],
    [true, ['/v/a.md', '/v/fresh.md'], 'new A'],
  ])('asks before replacing a file of the same name (answer %s); the open file follows', async (answer, dests, shown) => {
    let onDisk = 'text';
    bridge.on('read_file', () => onDisk);
    bridge.on('plugin:dialog|open', () => ['/home/me/a.md', '/home/me/fresh.md']);
    bridge.on('plugin:dialog|confirm', () => answer);
    bridge.on('copy_file_to_vault', ({ dest }) => {
      if (dest === '/v/a.md') onDisk = 'new A';
      return null;
    });
    await showVault();
    await act(() => useStore.getState().openFile('/v/a.md', 'a.md'));
    fireEvent.click(document.querySelector('button[title="上传文件"]')!);
    await waitFor(() =>
      expect(bridge.callsOf('copy_file_to_vault').map((c) => c.args.dest)).toEqual(dests),
    );
    expect(bridge.callsOf('plugin:dialog|confirm').map((c) => c.args)).toEqual([
      {
        message: 'A file named "a.md" already exists here. Replace it?',
        title: 'Replace File',
        kind: 'warning',
        okButtonLabel: 'Replace',
        cancelButtonLabel: 'Cancel',
      },
    ]);
    await waitFor(() => expect(useStore.getState()).toMatchObject({ content: shown, originalContent: shown }));
  });

  it('asks before replacing a hidden file that no listing shows', async () => {
    bridge.on('plugin:dialog|open', () => ['/home/me/.env']);
    bridge.on('plugin:dialog|confirm', () => false);
    bridge.on('copy_file_to_vault', () => null);
    await showVault();
    fireEvent.click(document.querySelector('button[title="上传文件"]')!);
    await waitFor(() => expect(bridge.callsOf('plugin:dialog|confirm')).toHaveLength(1));
    expect(bridge.callsOf('plugin:dialog|confirm')[0].args.message).toBe(
      'A file named ".env" already exists here. Replace it?',
    );
    await waitFor(() =>
      expect(document.querySelector('button[title="上传文件"]')?.hasAttribute('disabled')).toBe(false),
    );
    expect(bridge.callsOf('copy_file_to_vault')).toHaveLength(0);
  });

  it('a name that cannot be looked up is not taken as free: the upload stops there', async () => {
    bridge.on('plugin:dialog|open', () => ['/home/me/one.md', '/home/me/two.md']);
    bridge.on('get_file_info', (args) => {
      if (args.path === '/v/two.md') throw 'Failed to get metadata: Permission denied (os error 13)';
      return fileInfo(args);
    });
    bridge.on('copy_file_to_vault', () => null);
    const alert = vi.fn();
    window.alert = alert;
    await showVault();
    fireEvent.click(document.querySelector('button[title="上传文件"]')!);
    await waitFor(() =>
      expect(alert).toHaveBeenCalledWith('上传失败: Failed to get metadata: Permission denied (os error 13)'),
    );
    expect(bridge.callsOf('copy_file_to_vault').map((c) => c.args.dest)).toEqual(['/v/one.md']);
  });
});

describe('open folders', () => {
  it('stay open across a reload, listed afresh; a closed folder is not listed again', async () => {
    await showVault();
    fireEvent.click(contentOf('/v/docs'));
    await screen.findByText('n.md');
    LISTINGS['/v/docs'] = [entry('/v/docs/n.md'), entry('/v/docs/m.md')];
    try {
      await act(() => useStore.getState().loadFiles());
      await screen.findByText('m.md');
      expect(rowOf('/v/docs/n.md')).toBeTruthy();

      fireEvent.click(rowOf('/v/docs').querySelector('.tree-node__toggle')!);
      await waitFor(() => expect(screen.queryByText('n.md')).toBeNull());
      const before = bridge.callsOf('read_directory').length;
      await act(() => useStore.getState().loadFiles());
      expect(
        bridge
          .callsOf('read_directory')
          .slice(before)
          .map((c) => c.args.path),
      ).toEqual(['/v']);
    } finally {
      LISTINGS['/v/docs'] = [entry('/v/docs/n.md')];
    }
  });

  it('a new tree opens the folders that were open', async () => {
    await showVault();
    fireEvent.click(contentOf('/v/docs'));
    await screen.findByText('n.md');
    cleanup();
    render(<FileTree />);
    await screen.findByText('n.md');
  });
});

describe('delete and rename of the open file', () => {
  it.each([['/v'], [''], ['/elsewhere/a.md'], ['/v2/a.md']])(
    'a delete of %j never reaches a dialog or the back end',
    async (path) => {
      useStore.setState({ vaultPath: '/v' });
      await deleteNode({ id: path, path, name: 'a.md', isDir: false });
      expect(bridge.commands()).toEqual([]);
    },
  );

  it('a renamed open file (or its folder) is followed, a deleted one closed', async () => {
    bridge.on('rename_file', () => null);
    bridge.on('delete_file', () => null);
    bridge.on('plugin:dialog|confirm', () => true);
    useStore.setState({
      vaultPath: '/v',
      files: LISTINGS['/v'],
      selectedFile: '/v/docs/n.md',
      selectedFileName: 'n.md',
    });
    await renameNode('/v/docs', 'docs', 'notes');
    expect(useStore.getState()).toMatchObject({ selectedFile: '/v/notes/n.md', selectedFileName: 'n.md' });
    await renameNode('/v/notes/n.md', 'n.md', 'm.md');
    expect(useStore.getState()).toMatchObject({ selectedFile: '/v/notes/m.md', selectedFileName: 'm.md' });
    await deleteNode({ id: '/v/notes', path: '/v/notes', name: 'notes', isDir: true });
    expect(bridge.callsOf('plugin:dialog|confirm')[0].args.message).toBe('Delete folder "notes" and all its contents?');
    expect(useStore.getState()).toMatchObject({ selectedFile: null, content: '', isDirty: false });
  });

  it('a refused or failing rename is alerted and leaves the open file alone', async () => {
    bridge.on('rename_file', () => {
      throw 'Failed to rename: Permission denied (os error 13)';
    });
    const alert = vi.fn();
    window.alert = alert;
    useStore.setState({ vaultPath: '/v', files: LISTINGS['/v'], selectedFile: '/v/a.md' });
    await renameNode('/v/a.md', 'a.md', 'readme');
    expect(alert).toHaveBeenLastCalledWith('"readme" 已存在，请使用其他名称');
    expect(bridge.callsOf('rename_file')).toHaveLength(0);
    await renameNode('/v/a.md', 'a.md', 'b.md');
    expect(alert).toHaveBeenLastCalledWith('Failed to rename: Failed to rename: Permission denied (os error 13)');
    expect(useStore.getState().selectedFile).toBe('/v/a.md');
  });
});
