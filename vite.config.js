import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));

export default defineConfig({
  root: here('./ui'),
  publicDir: here('./public'),
  base: '/',
  plugins: [react()],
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
