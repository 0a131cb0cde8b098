import { describe, expect, it, vi } from 'vitest';
import { applyTheme, getThemeMode, nextThemeMode, resolveTheme, setThemeClasses } from './theme';

function fakeSystemScheme(dark: boolean) {
  const listeners: Array<() => void> = [];
  const query = {
    matches: dark,
    addEventListener: (_: string, fn: () => void) => listeners.push(fn),
  };
  vi.spyOn(window, 'matchMedia').mockReturnValue(query as unknown as MediaQueryList);
  return {
    switchTo(nowDark: boolean) {
      query.matches = nowDark;
      listeners.forEach((fn) => fn());
    },
  };
}

const isDark = () => [
  document.documentElement.classList.contains('dark'),
  document.body.classList.contains('theme-dark'),
];

describe('theme', () => {
  it.each([
    [null, 'auto'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['auto', 'auto'],
    ['purple', 'auto'],
  ])('reads stored %s as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('norvu-theme-mode', stored);
    expect(getThemeMode()).toBe(expected);
  });

  it('sets and clears both classes together', () => {
    fakeSystemScheme(false);
    setThemeClasses('dark');
    expect(isDark()).toEqual([true, true]);
    setThemeClasses('light');
    expect(isDark()).toEqual([false, false]);
  });

  it('applies a stored dark mode at once', () => {
    fakeSystemScheme(false);
    localStorage.setItem('norvu-theme-mode', 'dark');
    applyTheme();
    expect(isDark()).toEqual([true, true]);
  });

  it('follows a system switch in auto mode only', () => {
    const system = fakeSystemScheme(false);
    applyTheme();
    expect(isDark()).toEqual([false, false]);
    system.switchTo(true);
    expect(isDark()).toEqual([true, true]);

    localStorage.setItem('norvu-theme-mode', 'light');
    setThemeClasses('light');
    system.switchTo(false);
    system.switchTo(true);
    expect(isDark()).toEqual([false, false]);
  });

  it('resolves auto through the system scheme', () => {
    fakeSystemScheme(true);
    expect(resolveTheme('auto')).toBe('dark');
    expect(resolveTheme('light')).toBe('light');
  });

  it('cycles auto → light → dark → auto, storing and applying each step', () => {
    fakeSystemScheme(false);
    localStorage.setItem('norvu-theme-mode', 'purple');
    expect(nextThemeMode(getThemeMode())).toBe('light');
    expect(localStorage.getItem('norvu-theme-mode')).toBe('light');
    expect(nextThemeMode('light')).toBe('dark');
    expect(isDark()).toEqual([true, true]);
    expect(nextThemeMode('dark')).toBe('auto');
    expect(isDark()).toEqual([false, false]);
    expect(localStorage.getItem('norvu-theme-mode')).toBe('auto');
  });
});
