/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

/** Build-time settings, replaced by the bundler (see vite.config.ts). */
declare const __DEFAULT_SERVER_ORIGIN__: string
declare const __HOSTED_MCP_ORIGIN__: string
