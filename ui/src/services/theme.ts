export type ThemeMode = 'light' | 'dark' | 'auto';

const STORAGE_KEY = 'norvu-theme-mode';
const CYCLE: ThemeMode[] = ['auto', 'light', 'dark'];

function darkQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return window.matchMedia('(prefers-color-scheme: dark)');
}

export function getThemeMode(): ThemeMode {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(STORAGE_KEY);
  } catch {
    // storage can be unavailable; fall back to following the system
  }
  return stored === 'light' || stored === 'dark' || stored === 'auto' ? stored : 'auto';
}

export function saveThemeMode(mode: ThemeMode): void {
  try {
    window.localStorage.setItem(STORAGE_KEY, mode);
  } catch {
    // nothing to do: the mode still applies for this page
  }
}

export function getSystemTheme(): 'light' | 'dark' {
  return darkQuery()?.matches ? 'dark' : 'light';
}

export function resolveTheme(mode: ThemeMode): 'light' | 'dark' {
  return mode === 'auto' ? getSystemTheme() : mode;
}

export function setThemeClasses(mode: ThemeMode): void {
  const dark = resolveTheme(mode) === 'dark';
  document.documentElement.classList.toggle('dark', dark);
  document.body.classList.toggle('theme-dark', dark);
}

export function applyTheme(): void {
  setThemeClasses(getThemeMode());
  const query = darkQuery();
  if (!query) return;
  const onChange = () => {
    // read again: the user may have picked a fixed mode since start-up
    if (getThemeMode() === 'auto') setThemeClasses('auto');
  };
  if (typeof query.addEventListener === 'function') query.addEventListener('change', onChange);
  else query.addListener?.(onChange);
}

export function nextThemeMode(current: ThemeMode): ThemeMode {
  const index = CYCLE.indexOf(current);
  const next = CYCLE[(index + 1) % CYCLE.length];
  saveThemeMode(next);
  setThemeClasses(next);
  return next;
}
