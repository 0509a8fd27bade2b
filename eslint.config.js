// The linter: the recommended rules of JavaScript, TypeScript and Vue over
// the web interface, its tests and the scripts around it.
import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'
import tseslint from 'typescript-eslint'

export default tseslint.config(
  { ignores: ['dist/**', 'build/**', 'build-*/**', 'node_modules/**', 'test-artifacts/**', 'bench/results/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    files: ['web/editor/extensions/Math*View.vue', 'web/editor/extensions/MermaidBlockView.vue'],
    // These views show what KaTeX and Mermaid rendered, never the note's own HTML.
    rules: { 'vue/no-v-html': 'off' },
  },
  {
    files: ['**/*.ts', '**/*.vue'],
    // The type checker already knows every name; this rule only misreads types and globals there.
    rules: { 'no-undef': 'off' },
  },
  {
    rules: {
      // Layout of templates is left as written: these are formatting, not faults.
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
      'vue/html-closing-bracket-newline': 'off',
      // Sanitizers, escapes and converters match control characters on purpose.
      'no-control-regex': 'off',
      // Names kept for their place in a signature or a destructuring start with "_".
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
)
