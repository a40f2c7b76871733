// ESLint for the page code and its JavaScript tests, fixtures and benchmarks: a small rule set
// that catches real faults (undefined names, unused variables, use before definition, `==`).
import globals from 'globals';

const rules = {
  'no-undef': 'error',
  'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', ignoreRestSiblings: true }],
  'no-use-before-define': ['error', { functions: false, classes: true, variables: true }],
  eqeqeq: ['error', 'always'],
};

export default [
  { ignores: ['node_modules/', 'build/', 'build-*/', 'artifacts/'] },
  {
    files: ['app/js/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: globals.browser },
    rules,
  },
  {
    files: ['tests/**/*.js', 'bench/**/*.mjs', 'eslint.config.js'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
    rules,
  },
];
