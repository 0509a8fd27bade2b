import { describe, expect, it } from 'vitest'
import { mergeBlocks, splitBlocks } from './blockMerge'

const doc = (...blocks: string[]) => blocks.map((b) => (b.startsWith('<') ? b : `<p>${b}</p>`)).join('')

describe('mergeBlocks', () => {
  it.each([
    { case: 'different paragraphs changed', base: doc('a', 'b', 'c'), mine: doc('a1', 'b', 'c'), theirs: doc('a', 'b', 'c3'), merged: doc('a1', 'b', 'c3') },
    { case: 'each side added a paragraph elsewhere', base: doc('a', 'b'), mine: doc('a', 'm', 'b'), theirs: doc('a', 'b', 't'), merged: doc('a', 'm', 'b', 't') },
    { case: 'one side deleted, the other changed another', base: doc('a', 'b', 'c', 'd'), mine: doc('a', 'c', 'd'), theirs: doc('a', 'b', 'c', 'd!'), merged: doc('a', 'c', 'd!') },
    { case: 'both made the same change', base: doc('a', 'b'), mine: doc('a', 'b!'), theirs: doc('a', 'b!'), merged: doc('a', 'b!') },
    { case: 'only theirs changed', base: doc('a'), mine: doc('a'), theirs: doc('t'), merged: doc('t') },
    { case: 'nested lists and void elements stay whole', base: doc('<ul><li><p>x</p></li></ul>', '<hr>', 'b'), mine: doc('<ul><li><p>x</p></li><li><p>y</p></li></ul>', '<hr>', 'b'), theirs: doc('<ul><li><p>x</p></li></ul>', '<hr>', 'b2'), merged: doc('<ul><li><p>x</p></li><li><p>y</p></li></ul>', '<hr>', 'b2') },
    { case: 'the same paragraph changed differently', base: doc('a', 'b'), mine: doc('a mine', 'b'), theirs: doc('a theirs', 'b'), merged: null },
    { case: 'both inserted at the same place', base: doc('a', 'b'), mine: doc('a', 'm', 'b'), theirs: doc('a', 't', 'b'), merged: null },
    { case: 'a text whose tags do not balance', base: doc('a'), mine: '<p>a<b>', theirs: doc('t'), merged: null },
  ])('$case', ({ base, mine, theirs, merged }) => {
    expect(mergeBlocks(base, mine, theirs)).toBe(merged)
  })

  it('splits at top-level blocks only, keeping attributes with ">" in quotes and comments inside', () => {
    expect(splitBlocks('<p title="a>b">x<!-- <p> --></p><img src="i.png"><h2>t</h2>tail')).toEqual([
      '<p title="a>b">x<!-- <p> --></p>',
      '<img src="i.png">',
      '<h2>t</h2>',
      'tail',
    ])
  })
})
