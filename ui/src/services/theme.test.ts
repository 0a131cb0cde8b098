import { describe, expect, it, vi } from 'vitest';
import { getThemeMode, nextThemeMode, setThemeClasses } from './theme';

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

  it('sets both classes together', () => {
    setThemeClasses('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(document.body.classList.contains('theme-dark')).toBe(true);
    setThemeClasses('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(document.body.classList.contains('theme-dark')).toBe(false);
  });

  it('cycles auto → light → dark → auto and stores each step', () => {
    vi.spyOn(window, 'matchMedia').mockReturnValue({ matches: false } as MediaQueryList);
    expect(nextThemeMode('auto')).toBe('light');
    expect(localStorage.getItem('norvu-theme-mode')).toBe('light');
    expect(nextThemeMode('light')).toBe('dark');
    expect(nextThemeMode('dark')).toBe('auto');
  });
});
