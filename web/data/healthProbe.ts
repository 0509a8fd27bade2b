// The reconnect probe's request: GET /api/health on the server origin with
// the web view's own fetch (no bearer header, no 401 rule). Any 2xx means
// the server answers; anything else, including no answer within the time
// limit, means it does not. The body is not read.

export const HEALTH_TIMEOUT_MS = 5000

export async function probeHealth(serverBase: string, timeoutMs = HEALTH_TIMEOUT_MS): Promise<boolean> {
  const controller = new AbortController()
  let timer: ReturnType<typeof setTimeout> | undefined
  const expired = new Promise<false>((resolve) => {
    timer = setTimeout(() => {
      controller.abort()
      resolve(false)
    }, timeoutMs)
  })
  const answered = fetch(`${serverBase}/api/health`, { method: 'GET', signal: controller.signal }).then(
    (response) => response.status >= 200 && response.status <= 299,
    () => false,
  )
  try {
    return await Promise.race([answered, expired])
  } finally {
    clearTimeout(timer)
  }
}
