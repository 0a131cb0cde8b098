import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setupHarness } from '../test/harness';
import { useAuthStore } from './authStore';
import { SidebarUser } from './SidebarUser';
import { initials } from './user';

const ada = { uid: 'u1', email: 'ada@example.com', displayName: 'Ada Lovelace', photoURL: null };
const onLoginClick = vi.fn();
const show = (collapsed = false) => render(<SidebarUser collapsed={collapsed} onLoginClick={onLoginClick} />);
const row = (container: HTMLElement) => container.querySelector('.sidebar__user')!;

beforeEach(() => {
  setupHarness();
  onLoginClick.mockClear();
});

describe('initials', () => {
  it.each([
    ['North Star', 'x@y.z', 'NS'],
    ['  north   star  gazer ', null, 'NS'],
    ['ada', null, 'A'],
    ['😀 smile', null, '😀S'],
    [null, 'zed@example.com', 'Z'],
    ['   ', 'zed@example.com', 'Z'],
    ['', '', '?'],
    [null, null, '?'],
  ])('%j with e-mail %j → %s', (displayName, email, expected) => {
    expect(initials({ displayName, email })).toBe(expected);
  });
});

describe('SidebarUser', () => {
  it.each([false, true])('shows the placeholder while loading, even with a stored user (collapsed %s)', (collapsed) => {
    useAuthStore.setState({ user: ada, loading: true });
    const { container } = show(collapsed);
    expect(row(container).className).toBe('sidebar__user sidebar__user--loading');
    expect(container.querySelectorAll('.sidebar__pulse')).toHaveLength(collapsed ? 1 : 2);
    expect(screen.queryByText('Sign in')).toBeNull();
    expect(screen.queryByText('AL')).toBeNull();
  });

  it('offers "Sign in" when nobody is signed in', () => {
    useAuthStore.setState({ user: null, loading: false });
    show();
    fireEvent.click(screen.getByTitle('Sign in'));
    expect(onLoginClick).toHaveBeenCalledTimes(1);
  });

  it('shows initials, name and e-mail; the photo goes without a referrer', () => {
    useAuthStore.setState({ user: ada, loading: false });
    const { container, rerender } = show();
    expect(row(container).getAttribute('title')).toBe('Ada Lovelace');
    expect(screen.getByText('AL')).toBeTruthy();
    expect(screen.getByText('ada@example.com')).toBeTruthy();

    act(() => useAuthStore.setState({ user: { ...ada, displayName: null, photoURL: 'https://p.example/a.png' } }));
    rerender(<SidebarUser collapsed={false} onLoginClick={onLoginClick} />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('https://p.example/a.png');
    expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
    // without a display name the e-mail is the one line, shown once
    expect(screen.getAllByText('ada@example.com')).toHaveLength(1);
  });

  it('collapsed shows only the avatar and no sign-out button', () => {
    useAuthStore.setState({ user: ada, loading: false });
    const { container } = show(true);
    expect(screen.getByText('AL')).toBeTruthy();
    expect(screen.queryByText('Ada Lovelace')).toBeNull();
    expect(screen.queryByTitle('Sign out')).toBeNull();
    expect(row(container).getAttribute('title')).toBe('Ada Lovelace');
  });

  it('signs out only after "Sign Out" is confirmed, closing the dialog first', () => {
    const signOut = vi.fn(async () => {
      // the dialog is gone by the time the store is asked
      expect(document.querySelector('.modal-overlay')).toBeNull();
    });
    useAuthStore.setState({ user: ada, loading: false, signOut });
    show();

    fireEvent.click(screen.getByTitle('Sign out'));
    const overlay = document.querySelector('.modal-overlay')!;
    expect(overlay.parentElement).toBe(document.body);
    expect(screen.getByText('Sign out of Norvu?')).toBeTruthy();
    const buttons = [...overlay.querySelectorAll('button')].map((b) => [b.textContent, b.className]);
    expect(buttons).toEqual([
      ['Cancel', 'modal-button modal-button--cancel'],
      ['Sign Out', 'modal-button modal-button--confirm modal-button--danger'],
    ]);

    // a click inside the box does not reach the backdrop; one on the backdrop cancels
    fireEvent.click(screen.getByText('Sign out of Norvu?'));
    expect(document.querySelector('.modal-overlay')).not.toBeNull();
    fireEvent.click(overlay);
    expect(document.querySelector('.modal-overlay')).toBeNull();
    fireEvent.click(screen.getByTitle('Sign out'));
    fireEvent.click(screen.getByText('Cancel'));
    expect(signOut).not.toHaveBeenCalled();

    fireEvent.click(screen.getByTitle('Sign out'));
    fireEvent.click(screen.getByRole('button', { name: 'Sign Out' }));
    expect(signOut).toHaveBeenCalledTimes(1);
  });

  it('a refused sign-out is logged and leaves the user shown', async () => {
    const signOut = vi.fn(async () => Promise.reject(new Error('offline')));
    useAuthStore.setState({ user: ada, loading: false, signOut });
    show();
    fireEvent.click(screen.getByTitle('Sign out'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign Out' })));
    expect(console.error).toHaveBeenCalledWith('[SidebarUser] Sign out failed', expect.any(Error));
    expect(screen.getByText('Ada Lovelace')).toBeTruthy();
  });
});
