import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { setupHarness } from '../test/harness';
import { useStore } from '../stores/store';
import { ClaudeSetupModal } from './ClaudeSetupModal';
import { VaultSetupModal } from './VaultSetupModal';

const READY = { installed: true, authenticated: true, error: null };
const MISSING = { installed: false, authenticated: false, error: null };

let bridge: FakeBridge;

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge = setupHarness({ read_directory: () => [] });
});

describe('ClaudeSetupModal', () => {
  it('shows ready and closes 2 s later when the tool is already ready', async () => {
    bridge.on('check_claude_status', () => READY);
    const onClose = vi.fn();
    render(<ClaudeSetupModal onClose={onClose} />);
    expect(screen.getByText('Checking Claude Environment...')).toBeTruthy();
    await advance(0);
    expect(screen.getByText('Claude is Ready!')).toBeTruthy();
    await advance(1999);
    expect(onClose).not.toHaveBeenCalled();
    await advance(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('"Try Later" closes at once; a failed check shows its error', async () => {
    bridge.on('check_claude_status', () => {
      throw 'Failed to run claude: No such file or directory (os error 2)';
    });
    const onClose = vi.fn();
    render(<ClaudeSetupModal onClose={onClose} />);
    await advance(0);
    expect(screen.getByText('Claude Setup Required')).toBeTruthy();
    expect(
      screen.getByText('Failed to check Claude status: Failed to run claude: No such file or directory (os error 2)'),
    ).toBeTruthy();
    for (const step of ['Download & Install', 'Browser Login', 'Done!']) expect(screen.getByText(step)).toBeTruthy();
    fireEvent.click(screen.getByText('Try Later'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('polls 2 s after set-up, then 1 s after each reply, and closes 1 s after ready', async () => {
    const replies = [MISSING, MISSING, { installed: true, authenticated: false, error: null }, READY];
    bridge.on('check_claude_status', () => replies.shift());
    bridge.on('run_claude_setup', () => null);
    const onClose = vi.fn();
    render(<ClaudeSetupModal onClose={onClose} />);
    await advance(0);
    const checks = () => bridge.callsOf('check_claude_status').length;
    expect(checks()).toBe(1);

    fireEvent.click(screen.getByText('Start Setup'));
    await advance(0);
    expect(screen.getByText('Setting Up Claude...')).toBeTruthy();
    expect(bridge.callsOf('run_claude_setup')).toHaveLength(1);
    await advance(1999);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
    await advance(999);
    expect(checks()).toBe(2);
    await advance(1);
    expect(checks()).toBe(3);
    await advance(1000);
    expect(checks()).toBe(4);
    expect(screen.getByText('Claude is Ready!')).toBeTruthy();
    await advance(999);
    expect(onClose).not.toHaveBeenCalled();
    await advance(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(checks()).toBe(4);
  });

  it('gives up after the 1000th poll with the time-out text', async () => {
    bridge.on('check_claude_status', () => MISSING);
    bridge.on('run_claude_setup', () => null);
    render(<ClaudeSetupModal onClose={() => {}} />);
    await advance(0);
    fireEvent.click(screen.getByText('Start Setup'));
    await advance(2000 + 999 * 1000);
    expect(bridge.callsOf('check_claude_status')).toHaveLength(1001);
    expect(
      screen.getByText('Setup verification timed out. Please check if Claude was installed correctly.'),
    ).toBeTruthy();
    await advance(5000);
    expect(bridge.callsOf('check_claude_status')).toHaveLength(1001);
  });

  it('keeps polling through failures and reports the last one', async () => {
    bridge.on('check_claude_status', () => MISSING);
    bridge.on('run_claude_setup', () => null);
    render(<ClaudeSetupModal onClose={() => {}} />);
    await advance(0);
    bridge.on('check_claude_status', () => {
      throw 'boom';
    });
    fireEvent.click(screen.getByText('Start Setup'));
    await advance(2000 + 999 * 1000);
    expect(screen.getByText('Failed to verify Claude: boom')).toBeTruthy();
  });

  it('a failed set-up request returns to needs-setup with its error', async () => {
    bridge.on('check_claude_status', () => MISSING);
    bridge.on('run_claude_setup', () => {
      throw 'Failed to open Terminal';
    });
    render(<ClaudeSetupModal onClose={() => {}} />);
    await advance(0);
    fireEvent.click(screen.getByText('Start Setup'));
    await advance(0);
    expect(screen.getByText('Setup failed: Failed to open Terminal')).toBeTruthy();
    await advance(5000);
    expect(bridge.callsOf('check_claude_status')).toHaveLength(1);
  });
});

describe('VaultSetupModal', () => {
  it('a cancelled picker leaves both buttons usable', async () => {
    let answer: (v: null) => void = () => {};
    bridge.on('plugin:dialog|open', () => new Promise((resolve) => (answer = resolve)));
    render(<VaultSetupModal onClose={() => {}} />);
    fireEvent.click(screen.getByText('Choose Workspace Folder'));
    await advance(0);
    const selecting = screen.getByText('Selecting...') as HTMLButtonElement;
    expect(selecting.disabled).toBe(true);
    expect((screen.getByText('Set Up Later') as HTMLButtonElement).disabled).toBe(true);

    answer(null);
    await advance(0);
    expect((screen.getByText('Choose Workspace Folder') as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByText('Set Up Later') as HTMLButtonElement).disabled).toBe(false);
  });

  it('closes half a second after a folder is picked', async () => {
    bridge.on('plugin:dialog|open', () => '/home/u/Vault');
    bridge.on('load_settings', () => ({}));
    bridge.on('save_settings', () => null);
    const onClose = vi.fn();
    render(<VaultSetupModal onClose={onClose} />);
    fireEvent.click(screen.getByText('Choose Workspace Folder'));
    await advance(0);
    expect(useStore.getState().vaultPath).toBe('/home/u/Vault');
    await advance(499);
    expect(onClose).not.toHaveBeenCalled();
    await advance(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('"Set Up Later" closes at once', () => {
    const onClose = vi.fn();
    render(<VaultSetupModal onClose={onClose} />);
    fireEvent.click(screen.getByText('Set Up Later'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
