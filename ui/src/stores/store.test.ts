import { waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { baseSettings, type FakeBridge } from '../test/fakeBridge';
import { confirmAnswers, flush, setupHarness } from '../test/harness';
import { useStore } from './store';
import { startFileWatcher } from './vaultWatcher';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = setupHarness();
});

describe('opening files', () => {
  it('selects an image without reading its text', async () => {
    await useStore.getState().openFile('/v/pic.PNG', 'pic.PNG');
    expect(bridge.callsOf('read_file')).toHaveLength(0);
    expect(useStore.getState()).toMatchObject({
      selectedFile: '/v/pic.PNG',
      selectedFileName: 'pic.PNG',
      content: '',
      fileError: null,
      isLoading: false,
    });
  });

  it('reads a text file', async () => {
    bridge.on('read_file', () => '# hi');
    await useStore.getState().openFile('/v/a.md', 'a.md');
    expect(useStore.getState()).toMatchObject({
      selectedFile: '/v/a.md',
      content: '# hi',
      originalContent: '# hi',
      isDirty: false,
      fileError: null,
    });
  });

  it.each([
    [
      'Failed to read file: stream did not contain valid UTF-8',
      'This file cannot be previewed because it is a binary (non-text) file.',
    ],
    [
      'Failed to read file: No such file or directory (os error 2)',
      'This file cannot be previewed: Failed to read file: No such file or directory (os error 2)',
    ],
  ])('explains a failed read of %j', async (error, message) => {
    bridge.on('read_file', () => {
      throw error;
    });
    await useStore.getState().openFile('/v/x.bin', 'x.bin');
    expect(useStore.getState()).toMatchObject({ selectedFile: '/v/x.bin', content: '', fileError: message });
  });

  it.each([
    [false, '/v/a.md', 'edited'],
    [true, '/v/b.md', 'B'],
  ])('asks before dropping unsaved text (answer %s)', async (answer, selected, content) => {
    bridge.on('read_file', ({ path }) => (path === '/v/a.md' ? 'A' : 'B'));
    await useStore.getState().openFile('/v/a.md', 'a.md');
    useStore.getState().updateContent('edited');
    const confirm = confirmAnswers(answer);

    await useStore.getState().openFile('/v/b.md', 'b.md');
    expect(confirm).toHaveBeenCalledWith('You have unsaved changes. Discard them?');
    expect(useStore.getState()).toMatchObject({ selectedFile: selected, content, isDirty: !answer });
  });

  it('does nothing for the file already open, even when dirty', async () => {
    bridge.on('read_file', () => 'A');
    await useStore.getState().openFile('/v/a.md', 'a.md');
    useStore.getState().updateContent('changed');
    const confirm = confirmAnswers(true);
    await useStore.getState().openFile('/v/a.md', 'a.md');
    expect(confirm).not.toHaveBeenCalled();
    expect(bridge.callsOf('read_file')).toHaveLength(1);
  });

  it('is clean again when the text returns to the saved text', async () => {
    bridge.on('read_file', () => 'A');
    await useStore.getState().openFile('/v/a.md', 'a.md');
    useStore.getState().updateContent('AB');
    expect(useStore.getState().isDirty).toBe(true);
    useStore.getState().updateContent('A');
    expect(useStore.getState().isDirty).toBe(false);
  });
});

describe('saving and closing', () => {
  beforeEach(async () => {
    bridge.on('read_file', () => 'A');
  });

  it('does nothing without an open file', async () => {
    await useStore.getState().saveFile();
    expect(bridge.calls).toHaveLength(0);
  });

  it('writes the text and becomes clean', async () => {
    bridge.on('write_file', () => null);
    await useStore.getState().openFile('/v/a.md', 'a.md');
    useStore.getState().updateContent('AB');
    await useStore.getState().saveFile();
    expect(bridge.callsOf('write_file')[0].args).toEqual({ path: '/v/a.md', content: 'AB' });
    expect(useStore.getState()).toMatchObject({ originalContent: 'AB', isDirty: false });
  });

  it('stays dirty when typing went on during the write', async () => {
    let finish: () => void = () => {};
    bridge.on('write_file', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    await useStore.getState().openFile('/v/a.md', 'a.md');
    useStore.getState().updateContent('AB');
    const saving = useStore.getState().saveFile();
    await flush();
    useStore.getState().updateContent('ABC');
    finish();
    await saving;
    expect(useStore.getState()).toMatchObject({ originalContent: 'AB', content: 'ABC', isDirty: true });
  });

  it('passes a failed write to the caller and stays dirty', async () => {
    bridge.on('write_file', () => {
      throw 'Failed to write file: Permission denied (os error 13)';
    });
    await useStore.getState().openFile('/v/a.md', 'a.md');
    useStore.getState().updateContent('AB');
    await expect(useStore.getState().saveFile()).rejects.toBe('Failed to write file: Permission denied (os error 13)');
    expect(useStore.getState().isDirty).toBe(true);
  });

  it.each([
    [false, '/v/a.md'],
    [true, null],
  ])('closing a dirty file asks first (answer %s)', async (answer, selected) => {
    await useStore.getState().openFile('/v/a.md', 'a.md');
    useStore.getState().updateContent('AB');
    confirmAnswers(answer);
    await useStore.getState().closeFile();
    expect(useStore.getState().selectedFile).toBe(selected);
  });
});

describe('the open file and the disk', () => {
  let onDisk: string;
  beforeEach(async () => {
    onDisk = 'A';
    bridge.on('read_file', () => onDisk);
    bridge.on('write_file', ({ content }) => {
      onDisk = content as string;
      return null;
    });
    bridge.on('read_directory', () => []);
    useStore.setState({ vaultPath: '/v' });
    await useStore.getState().loadFiles();
    await useStore.getState().openFile('/v/a.md', 'a.md');
  });

  it('a file without edits follows a change on disk', async () => {
    onDisk = 'B from elsewhere';
    bridge.emit('files:changed', '/v');
    await waitFor(() => expect(useStore.getState().content).toBe('B from elsewhere'));
    expect(useStore.getState()).toMatchObject({ originalContent: 'B from elsewhere', isDirty: false });
  });

  it.each([
    [false, 'B', 'mine', true],
    [true, 'mine', 'mine', false],
  ])(
    'saving over a change on disk asks first (answer %s) and drops neither text unasked',
    async (answer, disk, content, dirty) => {
      useStore.getState().updateContent('mine');
      onDisk = 'B';
      // the watcher's report leaves the edits alone
      bridge.emit('files:changed', '/v');
      await flush();
      expect(useStore.getState().content).toBe('mine');
      bridge.on('plugin:dialog|confirm', () => answer);
      await useStore.getState().saveFile();
      expect(bridge.callsOf('plugin:dialog|confirm').map((c) => c.args)).toEqual([
        {
          message: '"a.md" was changed on disk since it was opened. Replace it with your version?',
          title: 'File Changed on Disk',
          kind: 'warning',
          okButtonLabel: 'Replace',
          cancelButtonLabel: 'Cancel',
        },
      ]);
      expect(onDisk).toBe(disk);
      expect(useStore.getState()).toMatchObject({ content, isDirty: dirty });
    },
  );

  it('saving over an unchanged file asks nothing', async () => {
    useStore.getState().updateContent('mine');
    await useStore.getState().saveFile();
    expect(bridge.callsOf('plugin:dialog|confirm')).toHaveLength(0);
    expect(onDisk).toBe('mine');
  });

  // What stands on disk at a.md now, as read_file and get_file_info answer it.
  const GONE = {
    read: 'Failed to read file: No such file or directory (os error 2)',
    info: 'File does not exist',
  };
  const NOT_TEXT = { read: 'Failed to read file: stream did not contain valid UTF-8', info: null };
  const UNEXAMINED = { read: GONE.read, info: 'Failed to get metadata: Permission denied (os error 13)' };
  const MISSING_ASKED = {
    message: '"a.md" was deleted or renamed on disk since it was opened. Save your version under this name?',
    title: 'File Missing on Disk',
    kind: 'warning',
    okButtonLabel: 'Save',
    cancelButtonLabel: 'Cancel',
  };
  const CHANGED_ASKED = {
    message: '"a.md" was changed on disk since it was opened. Replace it with your version?',
    title: 'File Changed on Disk',
    kind: 'warning',
    okButtonLabel: 'Replace',
    cancelButtonLabel: 'Cancel',
  };

  function diskIs(state: { read: string; info: string | null }) {
    bridge.on('read_file', () => {
      throw state.read;
    });
    bridge.on('get_file_info', () => {
      if (state.info) throw state.info;
      return { path: '/v/a.md', name: 'a.md', size: 3, modified: 1, is_dir: false };
    });
  }

  it.each([
    ['deleted or renamed', GONE, MISSING_ASKED],
    ['rewritten as non-text', NOT_TEXT, CHANGED_ASKED],
    ['not examinable', UNEXAMINED, CHANGED_ASKED],
  ])('a file %s on disk is written only when the user says so', async (_, state, asked) => {
    useStore.getState().updateContent('mine');
    diskIs(state);
    bridge.on('plugin:dialog|confirm', () => false);
    await useStore.getState().saveFile();
    expect(bridge.callsOf('plugin:dialog|confirm').map((c) => c.args)).toEqual([asked]);
    expect(bridge.callsOf('write_file')).toHaveLength(0);
    expect(useStore.getState()).toMatchObject({ content: 'mine', isDirty: true });

    bridge.on('plugin:dialog|confirm', () => true);
    await useStore.getState().saveFile();
    expect(onDisk).toBe('mine');
    expect(useStore.getState()).toMatchObject({ content: 'mine', isDirty: false });
  });

  it('a file without edits that goes from disk counts as unsaved, and is clean again when it comes back', async () => {
    diskIs(GONE);
    bridge.emit('files:changed', '/v');
    await waitFor(() => expect(useStore.getState().isDirty).toBe(true));
    expect(useStore.getState()).toMatchObject({ content: 'A', originalContent: 'A' });
    // typing back to the text last read is still not on disk
    useStore.getState().updateContent('A');
    expect(useStore.getState().isDirty).toBe(true);

    bridge.on('read_file', () => 'A');
    bridge.emit('files:changed', '/v');
    await waitFor(() => expect(useStore.getState().isDirty).toBe(false));
  });

  it('two saves in a row ask nothing: the second compares with what the first wrote', async () => {
    // the disk holds the text once the write is made; its reply comes later
    const replies: (() => void)[] = [];
    bridge.on('write_file', ({ content }) => {
      onDisk = content as string;
      return new Promise<null>((resolve) => replies.push(() => resolve(null)));
    });
    useStore.getState().updateContent('A1');
    const first = useStore.getState().saveFile();
    await waitFor(() => expect(replies).toHaveLength(1));
    useStore.getState().updateContent('A12');
    const second = useStore.getState().saveFile();
    await flush();
    replies[0]();
    await first;
    await waitFor(() => expect(replies).toHaveLength(2));
    replies[1]();
    await second;
    expect(bridge.callsOf('plugin:dialog|confirm')).toHaveLength(0);
    expect(onDisk).toBe('A12');
    expect(useStore.getState()).toMatchObject({ originalContent: 'A12', isDirty: false });
  });
});

describe('tree and watcher', () => {
  const top = [
    { name: 'docs', path: '/v/docs', is_dir: true, children: null },
    { name: 'a.md', path: '/v/a.md', is_dir: false, children: null },
  ];

  beforeEach(() => {
    bridge.on('read_directory', ({ path }) =>
      path === '/v'
        ? top
        : path === '/v/docs'
          ? [{ name: 'deep', path: '/v/docs/deep', is_dir: true, children: null }]
          : [{ name: 'n.md', path: '/v/docs/deep/n.md', is_dir: false, children: null }],
    );
  });

  it('does nothing without a vault', async () => {
    await useStore.getState().loadFiles();
    expect(bridge.calls).toHaveLength(0);
  });

  it('starts the watcher once: stop, subscribe, then start', async () => {
    useStore.setState({ vaultPath: '/v' });
    await useStore.getState().loadFiles();
    await flush();
    expect(bridge.commands().filter((c) => c !== 'read_directory')).toEqual([
      'stop_watching',
      'plugin:event|listen',
      'start_watching',
    ]);
    expect(bridge.callsOf('start_watching')[0].args).toEqual({ path: '/v' });
    expect(useStore.getState().files).toEqual(top);

    bridge.calls.length = 0;
    await useStore.getState().loadFiles();
    await flush();
    expect(bridge.commands()).toEqual(['read_directory']);
  });

  it('restarting unsubscribes before stopping and subscribing again', async () => {
    await startFileWatcher('/v', () => {});
    bridge.calls.length = 0;
    await startFileWatcher('/w', () => {});
    expect(bridge.commands()).toEqual([
      'plugin:event|unlisten',
      'stop_watching',
      'plugin:event|listen',
      'start_watching',
    ]);
    expect(bridge.subscriptions.size).toBe(1);
  });

  it('keeps the subscription when starting the watch fails', async () => {
    bridge.on('start_watching', () => {
      throw 'Failed to watch path: No such file or directory (os error 2)';
    });
    await startFileWatcher('/gone', () => {});
    expect(console.error).toHaveBeenCalledWith(
      '[Store] Failed to start file watcher:',
      expect.stringContaining('watch'),
    );
    expect(bridge.subscriptions.size).toBe(1);
  });

  it('loads folders at any depth and a change event collapses them', async () => {
    useStore.setState({ vaultPath: '/v' });
    await useStore.getState().loadFiles();
    await flush();
    await useStore.getState().loadFolderChildren('/v/docs');
    await useStore.getState().loadFolderChildren('/v/docs/deep');
    const docs = useStore.getState().files[0];
    expect(docs.children?.[0].children?.[0].path).toBe('/v/docs/deep/n.md');
    expect(useStore.getState().files[1]).toBe(top[1]);

    bridge.emit('files:changed', { paths: ['/v/x'] });
    await flush();
    expect(useStore.getState().files).toEqual(top);
  });

  it('an unlistable vault shows as an empty tree', async () => {
    bridge.on('read_directory', () => {
      throw 'Path does not exist: /v';
    });
    useStore.setState({ vaultPath: '/v', files: top });
    await useStore.getState().loadFiles();
    expect(useStore.getState()).toMatchObject({ files: [], isLoading: false });
  });
});

describe('choosing the vault', () => {
  it('stores only vault_path, keeping every other setting', async () => {
    bridge.on('plugin:dialog|open', () => '/home/u/New Vault');
    bridge.on('load_settings', () => ({ ...baseSettings, vault_path: '/old' }));
    bridge.on('save_settings', () => null);
    bridge.on('read_directory', () => []);
    useStore.setState({ vaultPath: '/old', selectedFile: '/old/a.md', content: 'x', isDirty: true });

    await expect(useStore.getState().openVaultPicker()).resolves.toBe('/home/u/New Vault');
    expect(useStore.getState()).toMatchObject({
      vaultPath: '/home/u/New Vault',
      selectedFile: null,
      content: '',
      isDirty: false,
    });
    expect(bridge.callsOf('save_settings')[0].args).toEqual({
      settings: { ...baseSettings, vault_path: '/home/u/New Vault' },
    });
    await flush();
    expect(bridge.callsOf('start_watching').at(-1)?.args).toEqual({ path: '/home/u/New Vault' });
  });

  it('choosing on a page without a watcher leaves one subscription, on the new folder', async () => {
    bridge.on('plugin:dialog|open', () => '/w');
    bridge.on('load_settings', () => baseSettings);
    bridge.on('save_settings', () => null);
    bridge.on('read_directory', () => []);
    await useStore.getState().openVaultPicker();
    void useStore.getState().loadFiles();
    for (let i = 0; i < 5; i++) await flush();
    expect(bridge.subscriptions.size).toBe(1);
    expect(bridge.callsOf('start_watching').at(-1)?.args).toEqual({ path: '/w' });
    expect(bridge.commands().at(-1)).not.toBe('stop_watching');
  });

  it('a cancelled picker changes nothing', async () => {
    bridge.on('plugin:dialog|open', () => null);
    useStore.setState({ vaultPath: '/old' });
    await expect(useStore.getState().openVaultPicker()).resolves.toBeNull();
    expect(useStore.getState().vaultPath).toBe('/old');
    expect(bridge.commands()).toEqual(['plugin:dialog|open']);
  });

  it.each([
    [{ ...baseSettings, vault_path: '/v' }, '/v'],
    [{ ...baseSettings, vault_path: '' }, null],
    [baseSettings, null],
  ])('initializeVaultPath takes the stored vault (%#)', async (settings, expected) => {
    bridge.on('load_settings', () => settings);
    await useStore.getState().initializeVaultPath();
    expect(useStore.getState().vaultPath).toBe(expected);
  });

  it('initializeVaultPath never rejects', async () => {
    bridge.on('load_settings', () => {
      throw 'Failed to parse settings: bad';
    });
    await expect(useStore.getState().initializeVaultPath()).resolves.toBeUndefined();
    expect(useStore.getState().vaultPath).toBeNull();
  });
});

it('cycleTheme three times returns to the starting mode', () => {
  const start = useStore.getState().themeMode;
  const seen: string[] = [];
  for (let i = 0; i < 3; i++) {
    useStore.getState().cycleTheme();
    seen.push(useStore.getState().themeMode);
  }
  expect(seen).toEqual(['light', 'dark', 'auto']);
  expect(useStore.getState().themeMode).toBe(start);
});
