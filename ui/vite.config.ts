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
    // above the waits' bound of 10 s (src/test/setup.ts), so a slow wait fails as itself
    testTimeout: 20_000,
  },
});
