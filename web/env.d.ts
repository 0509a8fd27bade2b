/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

/** Build-time settings, replaced by the bundler (see vite.config.ts). */
declare const __DEFAULT_SERVER_ORIGIN__: string
declare const __HOSTED_MCP_ORIGIN__: string

// The bus between the confirmation service and its dialog; the library ships it untyped.
declare module 'primevue/confirmationeventbus' {
  const bus: {
    on(event: string, handler: (options: unknown) => void): void
    off(event: string, handler: (options: unknown) => void): void
    emit(event: string, options?: unknown): void
  }
  export default bus
}
