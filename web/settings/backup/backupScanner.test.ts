import { describe, expect, it } from 'vitest'
import { readBackup } from './backupFile'
import { BackupScanner } from './backupScanner'

/** The plan, or the error: its message, or only its kind for the parser's own (its wording is the engine's). */
function outcome(read: () => unknown): unknown {
  try {
    return read()
  } catch (e) {
    return e instanceof SyntaxError ? 'SyntaxError' : `Error: ${(e as Error).message}`
  }
}

const utf8 = (text: string) => new TextEncoder().encode(text)

const exported = JSON.stringify(
  {
    exported_at: '2026-01-01T00:00:00.000Z',
    app: 'Quorin',
    version: 1,
    notes: [
      { id: 'book', type: 'folder', title: 'Book', content: '', parent_id: null, tags: [] },
      { id: 'n1', type: 'note', title: 'Quote " and \\ and \\" in {braces} [x]', content: '<p class="a">ünï 📄\n\t</p>', parent_id: 'book', tags: [{ id: 't1', name: 'x' }], nested: { a: [1, { b: [] }] } },
      { id: 7, title: 'Numeric id', content: null, parent_id: 7, tags: 'no' },
    ],
    tags: [{ id: 't1', name: 'Ideas', color: '#F15A24' }, { id: 't2' }],
  },
  null,
  2,
)

const fixtures: [string, string][] = [
  ['an export laid out with indentation', exported],
  ['the same without white space', JSON.stringify(JSON.parse(exported))],
  ['white space everywhere', ' \n{ "notes" :\r\n[ {"id":"a"} ,\t{ "id" : "b" } ] , "tags" : [ ] }\n '],
  ['entries of the wrong shape', '{"notes": [7, null, "x", [], true, -1.5e3, {"id": 5, "title": 3, "type": ""}], "tags": [{"id": "t1", "name": "ok", "color": 5}, {"id": "t2"}, {"name": "  "}, "x"]}'],
  ['no tags', '{"notes": [{"id": "a", "title": "A"}]}'],
  ['tags that are no list', '{"notes": [], "tags": {"id": "x"}}'],
  ['a later notes field in place of an earlier one', '{"notes": [{"id": "old"}], "notes": [{"id": "new"}]}'],
  ['a later notes field that is no list', '{"notes": [{"id": "old"}], "notes": 5}'],
  ['an escaped key', '{"\\u006eotes": [{"id": "a"}]}'],
  ['an empty notes list and an empty object', '{"notes": [], "x": {}}'],
  ['no notes', '{"tags": [{"id": "a", "name": "x"}]}'],
  ['notes of the wrong type', '{"notes": {"a": 1}}'],
  ['notes that are null', '{"notes": null}'],
  ['a list at the top', '[1, 2]'],
  ['a text at the top', '"notes"'],
  ['a number at the top', '12'],
  ['an empty object', '{}'],
  ['nothing', ''],
  ['text that is not JSON', 'not json'],
  ['a file cut inside an entry', '{"notes": [{"title": "cut'],
  ['a file cut between entries', '{"notes": [{"id": "a"},'],
  ['a file cut after the notes', '{"notes": [{"id": "a"}]'],
  ['a trailing comma among the entries', '{"notes": [{"id": "a"},]}'],
  ['a trailing comma among the fields', '{"notes": [],}'],
  ['a broken entry', '{"notes": [{"id": "a" "title": "b"}]}'],
  ['mismatched brackets in an entry', '{"notes": [{"id": ["a"}]]}'],
  ['a bad literal', '{"notes": [tru]}'],
  ['a field without a value', '{"notes": }'],
  ['a key that is no text', '{notes: []}'],
  ['something after the end', '{"notes": []} {}'],
  ['a control character in a text', '{"notes": [{"id": "a\tb"}]}'],
]

describe('BackupScanner', () => {
  it.each(fixtures)('gives the plan or the error of the whole parse for %s, however the bytes are cut', (_name, text) => {
    const whole = outcome(() => readBackup(text))
    const bytes = utf8(text)
    expect(outcome(() => BackupScanner.plan([bytes]))).toEqual(whole)
    for (let at = 0; at <= bytes.length; at++) expect(outcome(() => BackupScanner.plan([bytes.subarray(0, at), bytes.subarray(at)])), `cut at ${at}`).toEqual(whole)
    expect(outcome(() => BackupScanner.plan([...bytes].map((b) => Uint8Array.of(b))))).toEqual(whole)
  })

  it('hands over each entry as soon as its end has come', () => {
    const scanner = new BackupScanner()
    scanner.push(utf8('{"app": "Quorin", "notes": [{"id": "a", "title": "A"}, {"id": "b", "ti'))
    expect(scanner.takeNotes().notes.map((n) => n.id)).toEqual(['a'])
    scanner.push(utf8('tle": "B"}'))
    expect(scanner.takeNotes().notes.map((n) => n.id)).toEqual(['b'])
    scanner.push(utf8('], "tags": []}'))
    expect(scanner.end()).toMatchObject({ notes: { notes: [] }, tags: [], skipped: 0 })
  })
})
