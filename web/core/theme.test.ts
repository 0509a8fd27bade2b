import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { markDarkBeforeMount, useTheme } from './theme'

const root = document.documentElement
const isDarkClass = () => root.classList.contains('dark')

function systemPrefers(scheme: 'dark' | 'light') {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) => ({ matches: query === '(prefers-color-scheme: dark)' && scheme === 'dark' }) as MediaQueryList,
  )
}

beforeEach(() => {
  localStorage.clear()
  root.classList.remove('dark')
})
afterEach(() => vi.restoreAllMocks())

describe('before mounting', () => {
  it.each([
    ['stored dark', 'dark', 'light', true],
    ['stored light, system dark', 'light', 'dark', false],
    ['nothing stored, system dark', null, 'dark', true],
    ['nothing stored, system light', null, 'light', false],
  ] as const)('%s', (_, stored, system, dark) => {
    systemPrefers(system)
    if (stored) localStorage.setItem('theme', stored)
    markDarkBeforeMount()
    expect(isDarkClass()).toBe(dark)
  })

  it('never removes the class the start page carries', () => {
    systemPrefers('light')
    localStorage.setItem('theme', 'light')
    root.classList.add('dark')
    markDarkBeforeMount()
    expect(isDarkClass()).toBe(true)
  })
})

describe('useTheme', () => {
  it.each([
    ['a stored light over a dark system', 'light', 'dark', 'light'],
    ['a stored dark over a light system', 'dark', 'light', 'dark'],
    ['an unknown stored value, like none', 'blue', 'dark', 'dark'],
    ['nothing stored', null, 'light', 'light'],
  ] as const)('init applies %s without storing it', (_, stored, system, expected) => {
    systemPrefers(system)
    if (stored) localStorage.setItem('theme', stored)
    root.classList.add('dark')
    const { theme, init } = useTheme()
    init()
    expect(theme.value).toBe(expected)
    expect(isDarkClass()).toBe(expected === 'dark')
    expect(localStorage.getItem('theme')).toBe(stored)
  })

  it('toggles and sets for every caller at once, storing the choice', () => {
    const first = useTheme()
    const second = useTheme()
    first.setTheme('dark')
    first.toggle()
    expect(second.theme.value).toBe('light')
    expect(second.isDark.value).toBe(false)
    expect(isDarkClass()).toBe(false)
    expect(localStorage.getItem('theme')).toBe('light')
    second.toggle()
    expect(first.isDark.value).toBe(true)
    expect(isDarkClass()).toBe(true)
  })
})
