import { flushPromises, mount } from '@vue/test-utils'
import { Editor } from '@tiptap/core'
import { nextTick } from 'vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { ApiClient } from '@/core/client/apiClient'
import { ClientHttpError } from '@/core/client/httpError'
import { registerUseApi } from '@/core/client/registries'
import { END_MARKER, largeContent } from '../../bench/editor/largeNote.mjs'
import TiptapEditor from './TiptapEditor.vue'
import { createEditorExtensions } from './extensions/editorExtensions'
import type { NoteEditorHooks } from './noteEditorHooks'
import { noteImageUploads } from './noteImageUploads'

// Generous: the machine running the suite may be busy.
const WAIT = { timeout: 20_000 }
vi.setConfig({ testTimeout: 30_000 })

const mounted: { unmount(): void }[] = []

const hooks: NoteEditorHooks = {
  resolveAttachmentSrc: async () => null,
  searchNotesForLink: async () => [],
  onNavigate: () => {},
  imageUploads: noteImageUploads(),
  notePath: (id) => `/notes/${id}`,
  noteTitle: (title) => title || 'Untitled',
  openAddress: () => {},
  hasTabs: () => true,
  dropHasFiles: (e) => (e.dataTransfer?.files.length ?? 0) > 0,
  droppedFiles: async (e) => Array.from(e.dataTransfer?.files ?? []),
}

async function mountEditor(props: { content: string; noteId?: string }) {
  const wrapper = mount(TiptapEditor, { props: { ...props, hooks }, attachTo: document.body })
  mounted.push(wrapper)
  await nextTick()
  return wrapper
}

afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  vi.restoreAllMocks()
})

function fakeApi(upload: ApiClient['upload']): ApiClient {
  const api = { upload } as unknown as ApiClient
  registerUseApi(() => api)
  return api
}

function paste(target: Element, files: File[], text = ''): void {
  const items = [
    ...(text ? [{ kind: 'string', type: 'text/plain', getAsFile: () => null }] : []),
    ...files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })),
  ]
  const event = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown }
  event.clipboardData = { items, files, types: text ? ['text/plain'] : ['Files'], getData: (t: string) => (t === 'text/plain' ? text : '') }
  target.dispatchEvent(event)
}

const png = () => new File([new Uint8Array([137, 80, 78, 71])], 'a.png', { type: 'image/png' })

describe('content in and out', () => {
  it('an echoed update changes nothing; other content replaces the document without an update', async () => {
    const w = await mountEditor({ content: '<p>one</p>' })
    const pm = w.find('.quorin-editor')
    const before = pm.element.innerHTML
    await w.setProps({ content: '<p>one</p>' })
    expect(pm.element.innerHTML).toBe(before)
    await w.setProps({ content: '<h2>two</h2>' })
    expect(w.find('.quorin-editor h2').text()).toBe('two')
    expect(w.emitted('update')).toBeUndefined()
  })
})

describe('drawing the document', () => {
  it('draws it once, with the formula in its own view', async () => {
    const created = vi.spyOn(document, 'createElement')
    const w = await mountEditor({ content: '<div latex="x^2" data-math-block="" class="math-block">x^2</div><p>only paragraph</p>' })
    // Past the ticks in which a second drawing would replace the first.
    await flushPromises()
    await new Promise((r) => setTimeout(r))
    expect(w.findAll('.quorin-editor .math-block-view')).toHaveLength(1)
    expect(created.mock.calls.filter(([tag]) => tag === 'p')).toHaveLength(1)
  })
})

type EditorHandle = { commands: { insertContent(text: string): boolean } }
const editorIn = (w: { find(s: string): { element: Element } }) => (w.find('.quorin-editor').element as unknown as { editor: EditorHandle }).editor

describe('sending the document', () => {
  it('a short note goes out on every change; a long one when asked, when typing pauses, and before content handed in replaces it', async () => {
    const short = await mountEditor({ content: '<p>one</p>' })
    editorIn(short).commands.insertContent('x')
    expect(short.emitted('update')).toHaveLength(1)

    const long = await mountEditor({ content: `<p>${'word '.repeat(8000)}</p>` })
    const e = editorIn(long)
    e.commands.insertContent('x')
    e.commands.insertContent('y')
    expect(long.emitted('update')).toBeUndefined()
    ;(long.vm as unknown as { flushUpdate(): void }).flushUpdate()
    expect(long.emitted('update')).toHaveLength(1)
    expect(String(long.emitted('update')![0][0])).toContain('xy')

    e.commands.insertContent('z')
    await long.setProps({ content: '<p>from elsewhere</p>' })
    expect(long.emitted('update')).toHaveLength(2)
    expect(String(long.emitted('update')![1][0])).toContain('xyz')
    expect(long.find('.quorin-editor').text()).toContain('xyz')

    e.commands.insertContent('!')
    await vi.waitFor(() => expect(long.emitted('update')).toHaveLength(3), WAIT)
    expect(String(long.emitted('update')![2][0])).toContain('xyz!')
  })
})

describe('pasted images', () => {
  it.each([
    ['without a note id no request is sent', undefined, async () => ({ id: 'x' })],
    ['an answer without an id', 'n1', async () => ({})],
    ['an upload refused for good', 'n1', async () => Promise.reject(new ClientHttpError('File is too large', 413))],
  ])('%s: the image is embedded as a data URL', async (_name, noteId, answer) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const upload = vi.fn(answer)
    fakeApi(upload as unknown as ApiClient['upload'])
    const w = await mountEditor({ content: '<p>x</p>', noteId })
    paste(w.find('.quorin-editor').element, [png()])
    await vi.waitFor(() => expect(w.emitted('update')?.at(-1)?.[0]).toContain('src="data:image/png;base64,iVBORw=="'), WAIT)
    expect(upload).toHaveBeenCalledTimes(noteId ? 1 : 0)
    expect(w.emitted('attachmentUploaded')).toBeUndefined()
  })

  it('uploads to the note and emits attachmentUploaded', async () => {
    const upload = vi.fn(async () => ({ id: '0f8fad5b-d9cb-469f-a165-70867728950e' }))
    fakeApi(upload as unknown as ApiClient['upload'])
    const w = await mountEditor({ content: '<p>x</p>', noteId: 'n1' })
    paste(w.find('.quorin-editor').element, [png()], 'caption')
    await flushPromises()
    await vi.waitFor(() => expect(w.emitted('attachmentUploaded')).toHaveLength(1), WAIT)
    expect(upload).toHaveBeenCalledWith('/api/notes/n1/attachments', expect.any(FormData))
    const html = w.emitted('update')!.at(-1)![0] as string
    expect(html).toContain('/api/public/attachments/0f8fad5b-d9cb-469f-a165-70867728950e')
    expect(html).not.toContain('caption')
  })
})

describe('opening a long note', () => {
  const NOTE = largeContent(75_000)
  const lastBlock = (w: { find(s: string): { element: Element } }) => w.find('.quorin-editor').element.lastElementChild?.textContent
  const flush = (w: { vm: unknown }) => (w.vm as { flushUpdate(): void }).flushUpdate()
  // The note opened in one piece, headless, with the same text typed at its start.
  const typedWhole = () => {
    const whole = new Editor({ extensions: createEditorExtensions({ resolveAttachmentSrc: async () => null, searchNotesForLink: async () => [], onNavigate: () => {} }), content: NOTE })
    whole.commands.insertContent('typed ')
    const html = whole.getHTML()
    whole.destroy()
    expect(html.startsWith('<h2>typed Section 0</h2>')).toBe(true)
    return html
  }

  // Idle work runs only when the test says so.
  function idleQueue() {
    const queue = new Map<number, IdleRequestCallback>()
    let last = 0
    vi.stubGlobal('requestIdleCallback', (run: IdleRequestCallback) => {
      queue.set(++last, run)
      return last
    })
    vi.stubGlobal('cancelIdleCallback', (handle: number) => queue.delete(handle))
    return {
      runOne() {
        const [handle, run] = queue.entries().next().value!
        queue.delete(handle)
        run({ didTimeout: false, timeRemaining: () => 10 })
      },
      get size() {
        return queue.size
      },
    }
  }

  afterEach(() => vi.unstubAllGlobals())

  it('sends nothing of a partial note; a change typed meanwhile goes out once the note is parsed, with nothing else changed', async () => {
    const idle = idleQueue()
    const w = await mountEditor({ content: NOTE })
    expect(lastBlock(w)).not.toBe(END_MARKER)
    editorIn(w).commands.insertContent('typed ')
    while (idle.size > 0) {
      expect(w.emitted('update')).toBeUndefined()
      idle.runOne()
    }
    await vi.waitFor(() => expect(w.emitted('update')).toHaveLength(1), WAIT)
    expect(w.emitted('update')![0][0]).toBe(typedWhole())
    // The rest stayed out of the editor all along.
    expect(lastBlock(w)).not.toBe(END_MARKER)
  })

  it('a flush takes in the rest first, and sends only when something was typed', async () => {
    const idle = idleQueue()
    const w = await mountEditor({ content: NOTE })
    flush(w)
    expect(w.emitted('update')).toBeUndefined()
    idle.runOne()
    editorIn(w).commands.insertContent('typed ')
    flush(w)
    expect(w.emitted('update')).toHaveLength(1)
    expect(w.emitted('update')![0][0]).toBe(typedWhole())
  })

  it('typed into at the note’s end after Ctrl+End: what goes out is the whole note with the text there', async () => {
    const idle = idleQueue()
    const w = await mountEditor({ content: NOTE })
    const dom = w.find('.quorin-editor').element
    dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true, bubbles: true }))
    expect(lastBlock(w)).toBe(END_MARKER)
    expect(w.find('.quorin-editor').text()).not.toContain('Section 0 ')
    editorIn(w).commands.insertContent(' typed')
    while (idle.size > 0) idle.runOne()
    flush(w)
    expect(w.emitted('update')).toHaveLength(1)
    expect(w.emitted('update')![0][0]).toBe(NOTE.replace(`<p>${END_MARKER}</p>`, `<p>${END_MARKER} typed</p>`))
  })

  it('another note handed in, or the editor going away, drops what remains of the first', async () => {
    const idle = idleQueue()
    const other = NOTE.replaceAll('Section', 'Part')
    const w = await mountEditor({ content: NOTE })
    idle.runOne()
    await w.setProps({ content: other })
    while (idle.size > 0) idle.runOne()
    flush(w)
    const text = w.find('.quorin-editor').text()
    expect(text).toContain('Part 0')
    expect(text).not.toContain('Section')
    expect(w.emitted('update')).toBeUndefined()

    const gone = await mountEditor({ content: NOTE })
    gone.unmount()
    expect(() => {
      while (idle.size > 0) idle.runOne()
    }).not.toThrow()
  })
})
