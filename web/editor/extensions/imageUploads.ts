// Images being uploaded. A pasted or dropped picture goes into the document
// at once, under a temporary address and an upload id, with the caret after
// it; the upload's answer then replaces the address of the node that carries
// the id, wherever typing has moved it. The temporary address is never
// written into the note's HTML (see resizableImage), so nothing saves it.
//
// An upload outlives the editor that started it: when the note was closed
// (or its content replaced) meanwhile, the image lands after the blocks that
// stood before it, in the note's open editor or through the notes store.
//
// An upload also outlives the page: it is journaled with its bytes until its
// image is in the note, and the next run finishes it. One that fails in a
// way that may pass (no network, a server error) waits for the server and
// is sent again, after looking for the attachment a lost answer may have
// made; only a refusal for good keeps the picture inside the note instead.
import type { Editor } from '@tiptap/core'
import { DOMParser as PmDOMParser, Fragment, Slice, type Node as PmNode, type Schema } from '@tiptap/pm/model'
import type { Plugin } from '@tiptap/pm/state'
import { ref } from 'vue'
import { parseInertHtml } from '@/shared/noteHtml'
import { createDocumentHtml } from '../content/documentHtml'
import { caretAfterBlock, caretAtBlockEnd } from './caretPlacement'
import { adoptionPlugin, adoptPasted, readAddress, type ImageAdoption } from './imageAdoption'
import { anchorOf, findPendingImage, landImage, landingPos, type ImageAnchor } from './imageLanding'
import type { UploadJournal } from './imageUploadJournal'

export interface ImageUploadDeps {
  /** Uploads the file as an attachment of the note: its public address, or null for an answer without an id. */
  upload(noteId: string, file: File): Promise<string | null>
  readAsDataUrl(file: Blob): Promise<string>
  /** The note's content as last saved or kept, once the saves already asked for are done; null when unknown. */
  settledContent(noteId: string): Promise<string | null>
  saveContent(noteId: string, html: string): Promise<void>
  /** Keeps uploads until their image is in the note; none: they end with the page. */
  journal?: UploadJournal
  /** The signed-in account, whose journaled uploads this page finishes. */
  account?: () => string | null
  /** Whether a failed upload may succeed when sent again later; none: never. */
  mayRetry?: (e: unknown) => boolean
  /** Resolves when it is time to send a failed upload again (the `attempt`-th time). */
  serverBack?: (attempt: number) => Promise<void>
  /** The address of an attachment of the note made from this file by an upload whose answer was lost; null when none. */
  findUploaded?: (noteId: string, file: File) => Promise<string | null>
  /** The schema of a note's document, for an upload resumed with no editor. */
  schema?: () => Schema
}

interface Upload {
  id: string
  noteId: string
  /** The editor whose document holds the node; null once it went away or was replaced. */
  editor: Editor | null
  anchor: ImageAnchor | null
  schema: Schema
  /** The temporary address, revoked once the upload is done. */
  objectUrl: string | null
  /** The editor that started the upload, while it lives. */
  hooks: UploadHooks | null
}

/** What the editor that starts an upload hears of it. */
export interface UploadHooks {
  /** An attachment was made for the note. */
  uploaded(): void
  started(): void
  /** The upload is over, whatever its outcome. */
  ended(): void
}

/** What the user is told about uploads that did not go as asked; empty when nothing. */
export const imageUploadNotice = ref('')
let noticeTimer: ReturnType<typeof setTimeout> | null = null
const NOTICE_SHOWN_MS = 6000

function tell(text: string): void {
  imageUploadNotice.value = text
  if (noticeTimer !== null) clearTimeout(noticeTimer)
  noticeTimer = setTimeout(() => {
    noticeTimer = null
    imageUploadNotice.value = ''
  }, NOTICE_SHOWN_MS)
}

export function createImageUploads(deps: ImageUploadDeps) {
  const uploads = new Map<string, Upload>()
  const liveEditors = new Map<Editor, string>()
  /** The lasting address of each upload that ended: an image brought back by redo takes it. */
  const finished = new Map<string, string>()
  let counter = 0
  const journal = deps.journal ?? null

  const newId = () => `upload-${Date.now().toString(36)}-${++counter}`
  const blockHtmlFor = (schema: Schema) => {
    const html = createDocumentHtml(schema)
    return (block: PmNode) => html.blocks([block])
  }

  /** Leaves the image of each upload held by `editor` to land later, after the blocks before it. */
  function detach(editor: Editor, going: boolean): void {
    const blockHtml = blockHtmlFor(editor.schema)
    for (const upload of uploads.values()) {
      if (upload.editor !== editor) continue
      const found = findPendingImage(editor.state.doc, upload.id)
      upload.editor = null
      // Gone from the document: the user removed it; it lands nowhere.
      upload.anchor = found ? anchorOf(editor.state.doc, found.pos, blockHtml) : null
      void journal?.setAnchor(upload.id, upload.anchor)
      if (going) upload.hooks = null
    }
  }

  function editorOf(noteId: string): Editor | null {
    for (const [editor, id] of liveEditors) if (id === noteId && !editor.isDestroyed) return editor
    return null
  }

  /** The upload's image with its final address, put where it belongs. */
  async function land(upload: Upload, src: string): Promise<void> {
    uploads.delete(upload.id)
    finished.set(upload.id, src)
    if (upload.objectUrl) URL.revokeObjectURL(upload.objectUrl)
    const { editor } = upload
    if (editor && !editor.isDestroyed) {
      const found = findPendingImage(editor.state.doc, upload.id)
      if (!found) return
      const tr = editor.state.tr.setNodeMarkup(found.pos, undefined, { ...found.node.attrs, src, uploadId: null })
      // Undo should not bring the temporary address back.
      editor.view.dispatch(tr.setMeta('addToHistory', false))
      return
    }
    if (!upload.anchor) return
    const attrs = { src, alignment: 'center' }
    const open = editorOf(upload.noteId)
    if (open) {
      const pos = landingPos(open.state.doc, upload.anchor, blockHtmlFor(open.schema))
      const image = open.schema.nodes.image.create(attrs)
      open.view.dispatch(open.state.tr.insert(pos, image).setMeta('addToHistory', false))
      return
    }
    const content = await deps.settledContent(upload.noteId)
    if (content === null) {
      tell('An image you pasted was uploaded, but its note could not be opened: find it in the note\'s attachments.')
      return
    }
    const blockHtml = blockHtmlFor(upload.schema)
    const doc = PmDOMParser.fromSchema(upload.schema).parse(parseInertHtml(content).body)
    const html = createDocumentHtml(upload.schema).html(landImage(doc, upload.schema, upload.anchor, attrs, blockHtml))
    await deps.saveContent(upload.noteId, html)
  }

  /** Removes an image that could not be read at all. */
  function drop(upload: Upload): void {
    uploads.delete(upload.id)
    if (upload.objectUrl) URL.revokeObjectURL(upload.objectUrl)
    const { editor } = upload
    if (!editor || editor.isDestroyed) return
    const found = findPendingImage(editor.state.doc, upload.id)
    if (found) editor.view.dispatch(editor.state.tr.delete(found.pos, found.pos + found.node.nodeSize).setMeta('addToHistory', false))
  }

  /** Journals the upload with its bytes, where its image stands now. */
  async function keep(upload: Upload, file: File): Promise<void> {
    if (!journal) return
    const { editor } = upload
    let anchor = upload.anchor
    if (editor && !editor.isDestroyed) {
      const found = findPendingImage(editor.state.doc, upload.id)
      anchor = found ? anchorOf(editor.state.doc, found.pos, blockHtmlFor(editor.schema)) : null
    }
    await journal.put({ id: upload.id, account: deps.account?.() ?? null, noteId: upload.noteId, anchor: anchor ? [...anchor] : null, file, name: file.name, type: file.type })
  }

  async function run(upload: Upload, file: File | null, resumed = false): Promise<void> {
    try {
      if (file && !resumed) await keep(upload, file)
      await uploadImage(upload, file, resumed)
    } finally {
      upload.hooks?.ended()
      void journal?.remove(upload.id)
    }
  }

  /**
   * Sends the picture and lands it under its lasting address; when the
   * server cannot have it for good, the picture is kept inside the note.
   */
  async function uploadImage(upload: Upload, file: File | null, resumed: boolean): Promise<void> {
    if (!file) {
      drop(upload)
      tell('A pasted image could not be read, so it was not added to the note.')
      return
    }
    // A resumed upload may have reached the server before the page went.
    let mayExist = resumed
    for (let attempt = 0; ; attempt++) {
      try {
        const src = (mayExist ? await deps.findUploaded?.(upload.noteId, file) : null) ?? (await deps.upload(upload.noteId, file))
        if (src) {
          upload.hooks?.uploaded()
          await land(upload, src)
          return
        }
      } catch (e) {
        if (deps.serverBack && deps.mayRetry?.(e)) {
          if (attempt === 0) tell('An image could not be uploaded yet; it will be uploaded when the server answers again.')
          mayExist = true
          await deps.serverBack(attempt)
          continue
        }
        console.error('Image upload failed, falling back to base64:', e)
      }
      break
    }
    // Kept inside the note instead: the user sees the picture either way.
    const dataUrl = await deps.readAsDataUrl(file)
    if (!dataUrl) {
      drop(upload)
      tell('An image could not be uploaded or kept, so it was not added to the note.')
      return
    }
    tell('An image could not be uploaded; it is kept inside the note instead.')
    await land(upload, dataUrl)
  }

  function track(editor: Editor, noteId: string, id: string, objectUrl: string | null, hooks: UploadHooks): Upload {
    const upload: Upload = { id, noteId, editor, anchor: null, schema: editor.schema, objectUrl, hooks }
    uploads.set(id, upload)
    hooks.started()
    return upload
  }

  const adoptionWith = (hooks: UploadHooks): ImageAdoption => ({
    newId,
    lastingAddress: (id) => finished.get(id),
    upload(editor, noteId, id, src) {
      const upload = track(editor, noteId, id, null, hooks)
      void readAddress(src).then((file) => run(upload, file))
    },
  })

  return {
    /**
     * Finishes the uploads an earlier run journaled and did not end (a
     * crash, a reload, the program closed while offline): each lands after
     * the blocks that stood before it, in the note's open editor or through
     * the notes store.
     */
    async resume(): Promise<void> {
      if (!journal || !deps.schema) return
      const account = deps.account?.() ?? null
      for (const entry of await journal.all()) {
        if (entry.account !== account || uploads.has(entry.id) || finished.has(entry.id)) continue
        if (!entry.anchor) {
          void journal.remove(entry.id)
          continue
        }
        const upload: Upload = { id: entry.id, noteId: entry.noteId, editor: null, anchor: entry.anchor, schema: deps.schema(), objectUrl: null, hooks: null }
        uploads.set(entry.id, upload)
        void run(upload, new File([entry.file], entry.name, { type: entry.type }), true)
      }
    },

    /** An editor showing this note; its uploads and the ones of the note that land later go through it. */
    attach(editor: Editor, noteId: string): void {
      liveEditors.set(editor, noteId)
    },

    /** Before the editor goes away: its uploads land through the notes store (or its next editor). */
    release(editor: Editor): void {
      detach(editor, true)
      liveEditors.delete(editor)
    },

    /** Before the editor's document is replaced from outside: its uploads land in the new one. */
    replacing(editor: Editor): void {
      detach(editor, false)
    },

    /** Whether an upload for this note is under way (its note is not empty, whatever its HTML says). */
    uploadingFor(noteId: string): boolean {
      for (const upload of uploads.values()) if (upload.noteId === noteId) return true
      return false
    },

    /**
     * Puts the image files into the document at `pos` (the selection when
     * null), the caret after them, and uploads each.
     */
    insertFiles(editor: Editor, noteId: string, files: File[], pos: number | null, hooks: UploadHooks): void {
      if (files.length === 0) return
      const started = files.map((file) => ({ file, upload: track(editor, noteId, newId(), URL.createObjectURL(file), hooks) }))
      const { state } = editor
      const newLine = pos === null && caretAtBlockEnd(state)
      const nodes = started.map(({ upload }) => state.schema.nodes.image.create({ src: upload.objectUrl, uploadId: upload.id }))
      const tr = state.tr
      const at = pos ?? state.selection.from
      if (pos === null) tr.replaceSelection(new Slice(Fragment.fromArray(nodes), 0, 0))
      else tr.replaceRange(at, at, new Slice(Fragment.fromArray(nodes), 0, 0))
      const last = findPendingImage(tr.doc, started[started.length - 1].upload.id)
      if (last) caretAfterBlock(tr, last.pos, { newLine })
      editor.view.dispatch(tr.scrollIntoView())
      editor.view.focus()
      for (const { file, upload } of started) void run(upload, file)
    },

    /**
     * Pasted or dropped content: each image with a blob: or data: address is
     * read while that address still works and uploaded like a file.
     */
    adoptPasted(editor: Editor, noteId: string, slice: Slice, hooks: UploadHooks): Slice {
      return adoptPasted(editor, noteId, slice, adoptionWith(hooks))
    },

    /** Pictures that reach the document by another road than a parsed paste get an upload like a pasted one. */
    adoptionPlugin(editor: () => Editor | null | undefined, noteId: () => string | null | undefined, hooks: UploadHooks): Plugin {
      return adoptionPlugin(editor, noteId, adoptionWith(hooks))
    },
  }
}

export type ImageUploads = ReturnType<typeof createImageUploads>
