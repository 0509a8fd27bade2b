import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { getAiStream, getAuthHeaders } from '../client/registries'
import { aiStreamFetch, registerAiTransport } from './aiTransport'
import { useAuthStore } from './desktopAuthStore'

const fetchMock = vi.fn(async () => new Response('data: {}\n', { status: 500 }))

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.setItem('server_url', 'http://api.test')
  fetchMock.mockClear()
  vi.stubGlobal('fetch', fetchMock)
})

describe('assistant streams', () => {
  it('send the request as given and hand back the raw response', async () => {
    const signal = new AbortController().signal
    const response = await aiStreamFetch({ path: '/api/ai/chat', headers: { 'X-A': '1' }, body: { q: 'hi' }, signal })
    expect(response.status).toBe(500)
    expect(fetchMock).toHaveBeenCalledWith('http://api.test/api/ai/chat', {
      method: 'POST',
      headers: { 'X-A': '1' },
      body: '{"q":"hi"}',
      signal,
      redirect: 'manual',
    })
    await aiStreamFetch({ path: '/api/ai/agent/runs/1/events?after=3', method: 'GET', body: { ignored: true } })
    expect(fetchMock.mock.calls[1]).toEqual([
      'http://api.test/api/ai/agent/runs/1/events?after=3',
      { method: 'GET', headers: undefined, signal: undefined, redirect: 'manual' },
    ])
  })

  it('are registered with the bearer-header provider of the auth store', () => {
    registerAiTransport()
    expect(getAiStream()).toBe(aiStreamFetch)
    expect(getAuthHeaders()).toEqual({})
    useAuthStore().accessToken = 'tok'
    expect(getAuthHeaders()).toEqual({ Authorization: 'Bearer tok' })
  })

  it("carry a token only to the server that issued it, and one the page no longer holds nowhere", async () => {
    const auth = useAuthStore()
    auth.accessToken = 'tok'
    auth.server = 'http://issuer.test'
    await aiStreamFetch({ path: '/api/ai/chat', headers: { Authorization: 'Bearer tok' } })
    expect(fetchMock).toHaveBeenCalledWith('http://issuer.test/api/ai/chat', expect.anything())
    auth.accessToken = 'renewed'
    await expect(aiStreamFetch({ path: '/api/ai/chat', headers: { Authorization: 'Bearer tok' } })).rejects.toThrow('Signed out')
    expect(fetchMock).toHaveBeenCalledTimes(1)
  })
})
