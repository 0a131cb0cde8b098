import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { setupHarness } from '../test/harness';
import * as commands from './commands';
import { confirmDialog, openDialog } from './dialogs';
import { invoke, listen, toAssetUrl } from './ipc';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = setupHarness();
});

describe('bridge adapter', () => {
  it('passes a rejection text through unchanged', async () => {
    bridge.on('read_file', () => {
      throw 'Failed to read file: No such file or directory (os error 2)';
    });
    await expect(commands.readFile('/v/a.md')).rejects.toBe(
      'Failed to read file: No such file or directory (os error 2)',
    );
    expect(bridge.calls[0]).toEqual({ cmd: 'read_file', args: { path: '/v/a.md' } });
  });

  it('rejects with a text when no bridge is present', async () => {
    delete window.__NORVU_IPC__;
    await expect(invoke('load_settings')).rejects.toBeTypeOf('string');
  });

  it('subscribes, delivers and unsubscribes in order', async () => {
    const seen: unknown[] = [];
    const unlisten = await listen('files:changed', (m) => seen.push(m.payload));
    const listenCall = bridge.callsOf('plugin:event|listen')[0];
    expect(listenCall.args).toMatchObject({ event: 'files:changed', target: { kind: 'Any' } });
    const handlerId = listenCall.args.handler as number;
    expect(bridge.callbacks.has(handlerId)).toBe(true);

    bridge.emit('files:changed', { paths: ['/v/a'] });
    bridge.emit('chat:done', {});
    expect(seen).toEqual([{ paths: ['/v/a'] }]);

    bridge.ipc.invoke.mockImplementationOnce(async (cmd: string, args: Record<string, unknown> = {}) => {
      // the local handler is gone before the shell hears of it
      expect(bridge.callbacks.has(handlerId)).toBe(false);
      bridge.calls.push({ cmd, args });
      return null;
    });
    await unlisten();
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'files:changed', eventId: 1 } });
  });

  it('drops the handler when the shell refuses the subscription', async () => {
    bridge.ipc.invoke.mockRejectedValueOnce('Command plugin:event|listen not allowed by ACL');
    await expect(listen('x', () => {})).rejects.toMatch('not allowed');
    expect(bridge.callbacks.size).toBe(0);
  });

  it('turns paths into asset addresses through the shell', () => {
    expect(toAssetUrl('/v/a b.png')).toBe('asset://localhost/%2Fv%2Fa%20b.png');
  });
});

describe('command wrappers', () => {
  it.each([
    ['renameFile', () => commands.renameFile('/a', '/b'), 'rename_file', { oldPath: '/a', newPath: '/b' }],
    ['writeFile', () => commands.writeFile('/a', 'x'), 'write_file', { path: '/a', content: 'x' }],
    ['copyFileToVault', () => commands.copyFileToVault('/s', '/d'), 'copy_file_to_vault', { src: '/s', dest: '/d' }],
    ['loadConversation', () => commands.loadConversation('conv-1'), 'load_conversation', { conversationId: 'conv-1' }],
    [
      'deleteConversation',
      () => commands.deleteConversation('conv-1'),
      'delete_conversation',
      { conversationId: 'conv-1' },
    ],
    ['checkClaudeStatus', () => commands.checkClaudeStatus(), 'check_claude_status', {}],
    ['quicklookPreview', () => commands.quicklookPreview('/a.pptx'), 'quicklook_preview', { path: '/a.pptx' }],
  ])('%s sends its arguments', async (_name, call, cmd, args) => {
    bridge.on(cmd, () => null);
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it('openLogin opens the sign-in page from the app', async () => {
    bridge.on('open_login', () => null);
    await commands.openLogin();
    expect(String(bridge.calls[0].args.url)).toMatch(/^https?:\/\/[^/]+\/login\?from=app$/);
  });

  it.each([
    [null, null],
    ['/x/a.png', ['/x/a.png']],
    [
      ['/x/a', '/x/b'],
      ['/x/a', '/x/b'],
    ],
  ])('pickUploadFiles reshapes %j to %j', async (reply, expected) => {
    bridge.on('plugin:dialog|open', () => reply);
    await expect(commands.pickUploadFiles()).resolves.toEqual(expected);
    expect(bridge.calls[0].args).toEqual({ options: { multiple: true, title: 'Upload Files to Vault' } });
  });

  it('selectFolder asks for one folder and yields null when cancelled', async () => {
    bridge.on('plugin:dialog|open', () => null);
    await expect(commands.selectFolder()).resolves.toBeNull();
    expect(bridge.calls[0].args).toEqual({
      options: { directory: true, multiple: false, title: 'Select Vault Folder' },
    });
  });
});

describe('dialog wrappers', () => {
  it('freezes the open options', async () => {
    bridge.on('plugin:dialog|open', () => null);
    const options = { directory: true };
    await openDialog(options);
    expect(Object.isFrozen(options)).toBe(true);
  });

  it.each([
    ['a text is the title', 'Confirm Delete', { message: 'Delete a?', title: 'Confirm Delete' }],
    [
      'options map to the shell keys',
      { title: 'Confirm Delete', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Cancel' },
      {
        message: 'Delete a?',
        title: 'Confirm Delete',
        kind: 'warning',
        okButtonLabel: 'Delete',
        cancelButtonLabel: 'Cancel',
      },
    ],
  ])('confirmDialog: %s', async (_name, options, expected) => {
    bridge.on('plugin:dialog|confirm', () => true);
    await expect(confirmDialog('Delete a?', options)).resolves.toBe(true);
    expect(bridge.calls[0].args).toEqual(expected);
  });
});
