import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { baseSettings, type FakeBridge } from './test/fakeBridge';
import { setupHarness } from './test/harness';
import { useStore } from './stores/store';

const READY = { installed: true, authenticated: true, error: null };
let bridge: FakeBridge;

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function start(settings: object, status: () => unknown) {
  bridge.on('load_settings', () => settings);
  bridge.on('check_claude_status', status);
  return render(<App />);
}

const setupDialog = () => screen.queryByText('Claude Setup Required');
const vaultDialog = () => screen.queryByText('Set Up Your Workspace');
const key = (k: string, extra: object = {}) => fireEvent.keyDown(document, { key: k, ...extra });

beforeEach(() => {
  vi.useFakeTimers();
  bridge = setupHarness({ read_directory: () => [] });
});

describe('start-up', () => {
  it('with a vault and a ready tool shows no dialog and loads the tree', async () => {
    start({ ...baseSettings, vault_path: '/home/u/Notes' }, () => READY);
    await advance(1000);
    expect(setupDialog()).toBeNull();
    expect(vaultDialog()).toBeNull();
    expect(bridge.callsOf('read_directory')[0].args).toEqual({ path: '/home/u/Notes' });
    const order = bridge.commands();
    expect(order.indexOf('plugin:event|listen')).toBeLessThan(order.indexOf('load_settings'));
    expect(order.indexOf('load_settings')).toBeLessThan(order.indexOf('check_claude_status'));
    expect(bridge.callsOf('plugin:event|listen').map((c) => c.args.event)).toContain('auth:callback');
  });

  it('without a vault opens the vault dialog 500 ms after the status reply', async () => {
    start(baseSettings, () => READY);
    await advance(0);
    await advance(499);
    expect(vaultDialog()).toBeNull();
    await advance(1);
    expect(vaultDialog()).not.toBeNull();
  });

  it.each([
    ['missing', () => ({ installed: false, authenticated: false, error: null })],
    ['signed out', () => ({ installed: true, authenticated: false, error: null })],
    [
      'failing',
      () => {
        throw 'boom';
      },
    ],
  ])('a %s tool opens the set-up dialog; "Try Later" brings the vault dialog 500 ms later', async (_n, status) => {
    start(baseSettings, status);
    await advance(0);
    expect(setupDialog()).not.toBeNull();
    expect(vaultDialog()).toBeNull();
    fireEvent.click(screen.getByText('Try Later'));
    expect(setupDialog()).toBeNull();
    await advance(499);
    expect(vaultDialog()).toBeNull();
    await advance(1);
    expect(vaultDialog()).not.toBeNull();
  });

  it('an auth callback event reaches the sign-in seam', async () => {
    start(baseSettings, () => READY);
    await advance(0);
    bridge.emit('auth:callback', 'not a url');
    expect(console.error).toHaveBeenCalledWith('[App] Failed to parse auth callback', expect.anything());
  });
});

describe('layout', () => {
  const chat = () => screen.queryByTestId('chat-column') as HTMLElement | null;

  it('restores a stored chat width and clamps and stores every drag move', async () => {
    localStorage.setItem('norvu-chat-width', '450');
    start(baseSettings, () => READY);
    expect(chat()?.style.width).toBe('450px');

    fireEvent.mouseDown(screen.getByTestId('chat-resize'));
    expect(document.body.style.cursor).toBe('col-resize');
    fireEvent.mouseMove(document, { clientX: -5000 });
    expect(chat()?.style.width).toBe('600px');
    expect(localStorage.getItem('norvu-chat-width')).toBe('600');
    fireEvent.mouseMove(document, { clientX: 5000 });
    expect(chat()?.style.width).toBe('280px');
    expect(localStorage.getItem('norvu-chat-width')).toBe('280');
    fireEvent.mouseUp(document);
    expect(document.body.style.cursor).toBe('');
    fireEvent.mouseMove(document, { clientX: -5000 });
    expect(chat()?.style.width).toBe('280px');
  });

  it('Ctrl+\\ hides and shows the chat at its width', () => {
    localStorage.setItem('norvu-chat-width', '333');
    start(baseSettings, () => READY);
    key('\\', { ctrlKey: true });
    expect(chat()).toBeNull();
    expect(screen.queryByTestId('chat-resize')).toBeNull();
    key('\\', { metaKey: true });
    expect(chat()?.style.width).toBe('333px');
  });

  it('Ctrl+B and the collapse button fold the sidebar', () => {
    const { container } = start(baseSettings, () => READY);
    const sidebar = () => container.querySelector('.sidebar') as HTMLElement;
    expect(screen.getByText('Norvu')).toBeTruthy();
    key('b', { ctrlKey: true });
    expect(sidebar().classList.contains('sidebar--collapsed')).toBe(true);
    expect(screen.queryByText('Norvu')).toBeNull();
    expect(screen.getByTitle('Settings')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Expand'));
    expect(sidebar().classList.contains('sidebar--collapsed')).toBe(false);
  });

  it('switches views by click and by "g" keys, but not while typing in a field', () => {
    start(baseSettings, () => READY);
    fireEvent.click(screen.getByText('Settings'));
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeTruthy();

    const input = document.createElement('input');
    document.body.appendChild(input);
    input.focus();
    fireEvent.keyDown(input, { key: 'g' });
    fireEvent.keyDown(input, { key: 't' });
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeTruthy();
    fireEvent.keyDown(input, { key: '\\', ctrlKey: true });
    expect(screen.queryByTestId('chat-column')).toBeNull();

    key('g');
    key('x');
    key('s');
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeTruthy();
    key('g');
    key('t');
    expect(document.querySelector('.today-view')).not.toBeNull();
    input.remove();
  });

  it('suppresses the context menu', () => {
    start(baseSettings, () => READY);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    screen.getByTestId('chat-column').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});

describe('settings page', () => {
  it('shows the vault or its absence and cycles the theme', async () => {
    vi.spyOn(window, 'matchMedia').mockReturnValue({ matches: false, addEventListener() {} } as never);
    start(baseSettings, () => READY);
    key('g');
    key('s');
    expect(screen.getByText('No vault selected')).toBeTruthy();
    const theme = () => screen.getByTestId('settings-theme').textContent;
    expect(theme()).toBe('Current: Auto (follows system)');
    const labels = [];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(screen.getByText('Cycle Theme'));
      labels.push(theme());
    }
    expect(labels).toEqual(['Current: Light', 'Current: Dark', 'Current: Auto (follows system)']);

    act(() => useStore.setState({ vaultPath: '/home/u/Notes' }));
    expect(screen.getByText('/home/u/Notes')).toBeTruthy();
  });
});
