// The note page's attachments: the count on its paperclip button, the side
// panel that lists them (drawn by the workspace, handed in by the
// application), and the addresses of the pictures the note shows from them.
import { inject, onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { useApi } from '@/core/client/registries'
import { noteAttachmentsPath } from '@/shared/attachmentFiles'
import { noteAttachmentsKey, type NoteAttachmentsView } from '@/shared/featurePartKeys'

/** `openId`: the note being edited, whose count is shown; null while a note is on its way. */
export function useAttachmentCount(openId: Readonly<Ref<string | null>>) {
  const attachmentCount = ref(0)
  const attachmentsOpen = ref(false)
  const AttachmentPanel = inject(noteAttachmentsKey, null)
  const attachmentPanel = ref<NoteAttachmentsView | null>(null)

  // The attachments panel stays in view below the top bar (which stays too)
  // however far the note is scrolled: it is as tall as the rest of the window,
  // with its own scrolling.
  const topbar = ref<HTMLElement | null>(null)
  const topbarHeight = ref(0)
  let topbarWatch: ResizeObserver | null = null
  watch(topbar, (bar) => {
    topbarWatch?.disconnect()
    topbarWatch = null
    if (!bar || typeof ResizeObserver === 'undefined') return
    topbarWatch = new ResizeObserver(() => (topbarHeight.value = bar.offsetHeight))
    topbarWatch.observe(bar)
  })
  onBeforeUnmount(() => topbarWatch?.disconnect())

  /** Asks the server how many attachments the note has; a failure counts none. An answer for a note no longer open is dropped. */
  async function countAttachments(id: string): Promise<void> {
    let count: number
    try {
      const list = await useApi().get(noteAttachmentsPath(id))
      count = Array.isArray(list) ? list.length : 0
    } catch {
      count = 0
    }
    if (openId.value === id) attachmentCount.value = count
  }

  /** An upload from the editor: the open panel lists it (and sends its count), else the count is asked for again. */
  function onAttachmentUploaded(): void {
    if (attachmentPanel.value) void attachmentPanel.value.refresh()
    else if (openId.value) void countAttachments(openId.value)
  }

  /** A picture of the note shown from its attachment: a local address of its bytes, or null when they cannot be had. */
  async function resolveAttachmentSrc(id: string): Promise<string | null> {
    try {
      const blob = await useApi().getBlob(`/api/attachments/${encodeURIComponent(id)}`)
      return URL.createObjectURL(blob)
    } catch {
      return null
    }
  }

  return {
    attachmentCount,
    attachmentsOpen,
    AttachmentPanel,
    attachmentPanel,
    topbar,
    topbarHeight,
    countAttachments,
    onAttachmentUploaded,
    resolveAttachmentSrc,
  }
}
