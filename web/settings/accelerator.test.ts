import { describe, expect, it } from 'vitest'
import { KEY_TABLE, toAccelerator, type KeyEventLike } from './accelerator'

const press = (key: string, mods: Partial<Omit<KeyEventLike, 'key'>> = {}): KeyEventLike => ({
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
})

describe('toAccelerator', () => {
  it.each([
    ['Control and the space bar', press(' ', { ctrlKey: true }), 'Ctrl+Space'],
    ['Command and a letter', press('k', { metaKey: true }), 'Super+K'],
    ['all modifiers in their order', press('k', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), 'Ctrl+Alt+Shift+Super+K'],
    ['Ctrl+Shift with the shifted letter', press('K', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
    ['arrow up', press('ArrowUp', { altKey: true }), 'Alt+Up'],
    ['arrow down', press('ArrowDown', { ctrlKey: true }), 'Ctrl+Down'],
    ['arrow left', press('ArrowLeft', { ctrlKey: true }), 'Ctrl+Left'],
    ['arrow right', press('ArrowRight', { ctrlKey: true }), 'Ctrl+Right'],
    ['a function key keeps its name', press('F5', { altKey: true }), 'Alt+F5'],
    ['Escape keeps its name', press('Escape', { ctrlKey: true }), 'Ctrl+Escape'],
    ['a non-ASCII letter is upper-cased', press('ä', { ctrlKey: true }), 'Ctrl+Ä'],
    ['punctuation stays', press('!', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+!'],
  ])('%s', (_name, event, expected) => {
    expect(toAccelerator(event)).toBe(expected)
  })

  it('gives nothing for a key without modifiers', () => {
    const previews: string[] = []
    expect(toAccelerator(press('k'), (p) => previews.push(p))).toBeNull()
    expect(toAccelerator(press(' '), (p) => previews.push(p))).toBeNull()
    expect(previews).toEqual([])
  })

  it('shows the modifiers held so far while only a modifier is pressed', () => {
    const previews: string[] = []
    expect(toAccelerator(press('Control', { ctrlKey: true }), (p) => previews.push(p))).toBeNull()
    expect(toAccelerator(press('Shift', { ctrlKey: true, shiftKey: true }), (p) => previews.push(p))).toBeNull()
    expect(toAccelerator(press('Meta', { metaKey: true }), (p) => previews.push(p))).toBeNull()
    expect(previews).toEqual(['Ctrl+...', 'Ctrl+Shift+...', 'Super+...'])
  })
})

// The shell's parser is built from the same table and checks every name in
// it; here every key the table knows must come out under its table name.
describe('shared key table', () => {
  it('names every key of the table as the shell parses it', () => {
    const names = new Set(KEY_TABLE.map((row) => row.name))
    for (const row of KEY_TABLE) {
      const accelerator = toAccelerator(press(row.web ?? row.name, { ctrlKey: true, altKey: true }))
      expect(accelerator).toBe(`Ctrl+Alt+${row.name}`)
      expect(names.has(accelerator!.split('+').pop()!)).toBe(true)
    }
  })

  it('holds each name and each web key once, each a plain word the shell can embed', () => {
    const spellings = KEY_TABLE.flatMap((row) => [row.name, ...(row.aliases ?? [])].map((s) => s.toLowerCase()))
    expect(new Set(spellings).size).toBe(spellings.length)
    const webKeys = KEY_TABLE.map((row) => row.web ?? row.name)
    expect(new Set(webKeys).size).toBe(webKeys.length)
    for (const spelling of spellings) expect(spelling).toMatch(/^[a-z0-9_]+$/)
    for (const row of KEY_TABLE) expect(row.keysym).toMatch(/^[A-Za-z0-9_]+$/)
  })
})
