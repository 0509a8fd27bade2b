import { beforeEach, describe, expect, it, vi } from 'vitest'

// The slots are page-wide: every test starts from a freshly loaded module.
let registries: typeof import('./registries')
beforeEach(async () => {
  vi.resetModules()
  registries = await import('./registries')
})

describe('registries', () => {
  it('fail with their fixed messages before registration, except the header provider', () => {
    expect(() => registries.useApi()).toThrow('useApi belum terdaftar — panggil registerUseApi(useApi) saat startup client')
    expect(() => registries.getAiStream()).toThrow(
      'registerAiStream belum dipanggil — daftarkan SSE fetch per client saat startup',
    )
    expect(registries.getAuthHeaders()).toEqual({})
  })

  it('build a client on every call and let a later registration replace an earlier one', () => {
    const factory = vi.fn(() => ({}) as ReturnType<typeof registries.useApi>)
    registries.registerUseApi(factory)
    registries.useApi()
    registries.useApi()
    expect(factory).toHaveBeenCalledTimes(2)

    registries.registerAuthHeaders(() => ({ Authorization: 'Bearer a' }))
    registries.registerAuthHeaders(() => ({ Authorization: 'Bearer b' }))
    expect(registries.getAuthHeaders()).toEqual({ Authorization: 'Bearer b' })
  })
})
