// A small W3C WebDriver client for /usr/bin/WebKitWebDriver: just what the
// shell tests need, over fetch.

export class WebDriverError extends Error {
  constructor(
    readonly status: number,
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`)
  }
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
export type ElementRef = { [ELEMENT]: string }

export class WebDriverSession {
  constructor(
    readonly base: string,
    readonly id: string,
  ) {}

  static async create(base: string, capabilities: Record<string, unknown>): Promise<WebDriverSession> {
    const value = await request<{ sessionId: string }>(base, 'POST', '/session', {
      capabilities: { alwaysMatch: capabilities },
    })
    return new WebDriverSession(base, value.sessionId)
  }

  private call<T>(method: string, path: string, body?: unknown): Promise<T> {
    return request<T>(this.base, method, `/session/${this.id}${path}`, body)
  }

  url(): Promise<string> {
    return this.call('GET', '/url')
  }
  navigate(url: string): Promise<void> {
    return this.call('POST', '/url', { url })
  }
  title(): Promise<string> {
    return this.call('GET', '/title')
  }
  windowRect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.call('GET', '/window/rect')
  }
  setTimeouts(timeouts: { pageLoad?: number; script?: number; implicit?: number }): Promise<void> {
    return this.call('POST', '/timeouts', timeouts)
  }
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call('POST', '/execute/sync', { script, args })
  }
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call('POST', '/execute/async', { script, args })
  }
  find(css: string): Promise<ElementRef> {
    return this.call('POST', '/element', { using: 'css selector', value: css })
  }
  click(element: ElementRef): Promise<void> {
    return this.call('POST', `/element/${element[ELEMENT]}/click`, {})
  }
  type(element: ElementRef, text: string): Promise<void> {
    return this.call('POST', `/element/${element[ELEMENT]}/value`, { text })
  }
  windowHandles(): Promise<string[]> {
    return this.call('GET', '/window/handles')
  }
  windowHandle(): Promise<string> {
    return this.call('GET', '/window')
  }
  switchToWindow(handle: string): Promise<void> {
    return this.call('POST', '/window', { handle })
  }
  /** Scripts run in this frame of the current page from now on; null: the page itself. */
  switchToFrame(frame: ElementRef | number | null): Promise<void> {
    return this.call('POST', '/frame', { id: frame })
  }
  async delete(): Promise<void> {
    await this.call('DELETE', '')
  }
}

// No command of these tests takes this long; one that does is stuck (a page
// that never finishes a navigation, a program that hangs) and must fail
// rather than hold its test, and the clean-up after it, forever.
const requestLimitMs = 60_000

async function request<T>(base: string, method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(requestLimitMs),
  })
  const json = (await response.json()) as { value: T & { error?: string; message?: string } }
  if (!response.ok) {
    throw new WebDriverError(response.status, json.value?.error ?? 'unknown', json.value?.message ?? '')
  }
  return json.value
}
