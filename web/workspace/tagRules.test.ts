import { describe, expect, it } from 'vitest'
import { availableTags, chipStyle, colorFromPicker, pickerValue, shownTags, tagDotColor, tagNameExists } from './tagRules'

const tag = (id: string, name: string, color: string | null = null) => ({ id, name, color })

describe('tag colours', () => {
  it.each([
    ['#F15A24', { background: '#F15A2422', border: '1px solid #F15A2444' }],
    [null, {}],
    ['red;background:url(x)', {}],
  ])('a chip for %j', (color, style) => {
    expect(chipStyle(color)).toEqual(style)
  })

  it('draws a missing or unusable colour in the fallback', () => {
    expect(tagDotColor('#00aa00', '#888')).toBe('#00aa00')
    expect(tagDotColor(null, '#888')).toBe('#888')
    expect(tagDotColor('javascript:x', '#F15A24')).toBe('#F15A24')
  })

  it('goes between the stored colour and the picker without the "#"', () => {
    expect(pickerValue('#AB12CD')).toBe('AB12CD')
    expect(pickerValue(null)).toBe('')
    expect(colorFromPicker('ab12cd')).toBe('#ab12cd')
    expect(colorFromPicker('')).toBeNull()
  })
})

describe('the assigner’s lists', () => {
  const all = [tag('1', 'Work'), tag('2', 'Homework'), tag('3', 'Ideas')]
  const available = availableTags(all, [tag('3', 'Ideas')])

  it('offers the tags not on the note, filtered by the search in the store’s order', () => {
    expect(available.map((t) => t.id)).toEqual(['1', '2'])
    expect(shownTags(available, '  WORK ').map((t) => t.id)).toEqual(['1', '2'])
    expect(shownTags(available, '').map((t) => t.id)).toEqual(['1', '2'])
  })

  it.each([
    ['', true],
    ['ideas', true],
    [' IDEAS ', true],
    ['idea', false],
  ])('the search %j names an existing tag: %s', (search, exists) => {
    expect(tagNameExists(all, search)).toBe(exists)
  })
})
