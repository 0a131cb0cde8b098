import { afterEach, vi } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// findBy… and waitFor wait for a state; on a machine busy with other work a
// lazy chunk or a first render can take well over the library's one second.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  window.localStorage.clear();
  document.documentElement.className = '';
  document.body.className = '';
  delete window.__NORVU_IPC__;
});
