import { afterEach, vi } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// findBy… and waitFor wait for a state; on a busy machine a lazy chunk or a long render can take
// seconds, so the default second is too short a bound.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  window.localStorage.clear();
  document.documentElement.className = '';
  document.body.className = '';
  delete window.__NORVU_IPC__;
});
