// Lint for the page, its tests and the build scripts. The hooks rules are errors: an effect
// whose dependency list is incomplete reads stale values.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

// The page's folder rules (docs/architecture.md): a relative import whose path passes through
// one of `folders` is refused in the files of `from`.
const folderRule = (from, folders, why) => ({
  files: [`ui/src/${from}/**`],
  rules: {
    'no-restricted-imports': [
      'error',
      { patterns: [{ regex: `^\\.{1,2}/(?:.*/)?(?:${folders.join('|')})/`, message: why }] },
    ],
  },
});

export default [
  { ignores: ['dist/', 'build/', 'build-*/', 'node_modules/', 'ui/tests/artifacts/'] },
  js.configs.recommended,
  {
    files: ['**/*.{js,jsx,mjs}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser, __APP_VERSION__: 'readonly' },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'max-depth': ['error', 4],
      'max-lines-per-function': ['error', 150],
    },
  },
  {
    files: ['ui/tests/**', 'backend/devtools/**/*.mjs', 'vite.config.js', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  // A test file's describe block holds a group of cases; its length says nothing of a function's.
  { files: ['ui/tests/**/*.test.{js,jsx}'], rules: { 'max-lines-per-function': 'off' } },
  folderRule('views', ['shell', 'bridge', 'app'], 'views/ renders what it is handed: no shell/, bridge/ or app/.'),
  folderRule('print', ['app'], 'app/ composes print/, never the reverse.'),
  folderRule('common', ['app', 'print'], 'common/ serves app/ and print/ and imports neither.'),
];
