import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const { version } = JSON.parse(readFileSync(here('./package.json'), 'utf8'));

export default defineConfig({
  root: here('./ui'),
  publicDir: here('./public'),
  base: '/',
  plugins: [react()],
  // The page's own version, for when the shell cannot tell it; the build and
  // the unit tests both take it from package.json.
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: {
    outDir: here('./dist'),
    emptyOutDir: true,
    // The page runs under a policy without inline scripts or eval.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    root: here('.'),
    include: ['ui/tests/unit/**/*.test.{js,jsx}'],
    environment: 'jsdom',
    restoreMocks: true,
    // Tests that lay out whole PDF documents take seconds when the machine is busy.
    testTimeout: 30000,
  },
});
