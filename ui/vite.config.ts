import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

// The page is served from the app's own custom-scheme origin, so everything
// it needs must come out of this build: no CDN, no remote fonts.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    target: 'es2020',
    // Preloading would fetch and decode every lazy chunk twice in this web view.
    modulePreload: false,
  },
  // The editor's workers import modules of their own.
  worker: { format: 'es' },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Above the waits' own limit (src/test/setup.ts), so a wait that gives up
    // reports what it waited for instead of a bare test time-out.
    testTimeout: 30000,
  },
});
