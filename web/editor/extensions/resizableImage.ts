import { Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { imageStyle, readImageAlignment, readImageWidth, UNSAVED_IMAGE_MARKER, type ImageAlignment } from '../content/imageMarkup'
import ResizableImageView from './ResizableImageView.vue'

export interface ResizableImageOptions {
  /** An object URL for an attachment that failed to load, or null. */
  resolveSrc: ((attachmentId: string) => Promise<string | null>) | null
}

export interface ImageAttributes {
  src: string
  alt?: string | null
  title?: string | null
  width?: number | string | null
  alignment?: ImageAlignment
}

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    image: { setImage: (attrs: ImageAttributes) => ReturnType }
  }
}

const isPageLocalAddress = (src: unknown) => typeof src === 'string' && /^blob:/i.test(src.trim())

export const ResizableImage = Node.create<ResizableImageOptions>({
  name: 'image',
  group: 'block',
  atom: true,
  draggable: true,

  addOptions() {
    return { resolveSrc: null }
  },

  addAttributes() {
    return {
      src: { default: null },
      alt: { default: null },
      title: { default: null },
      width: {
        default: null,
        parseHTML: (el: HTMLElement) => readImageWidth(el.getAttribute('style')),
        renderHTML: () => ({}),
      },
      // Set while the picture uploads under a temporary address; the upload's
      // answer finds the node by it. Never stored.
      uploadId: {
        default: null,
        parseHTML: () => null,
        renderHTML: () => ({}),
      },
      alignment: {
        default: 'center',
        parseHTML: (el: HTMLElement) => readImageAlignment(el.getAttribute('data-alignment')),
        renderHTML: () => ({}),
      },
    }
  },

  parseHTML() {
    return [{ tag: 'img[src]' }]
  },

  renderHTML({ node }) {
    const { src, alt, title, width } = node.attrs
    // A picture still uploading, or one under a page-local address that is
    // dead after a restart, is left out of the note's HTML (the document's
    // HTML drops this marker): its upload puts it back with its lasting address.
    if (node.attrs.uploadId || isPageLocalAddress(src)) return ['img', { [UNSAVED_IMAGE_MARKER]: '' }]
    const alignment = readImageAlignment(node.attrs.alignment)
    // A DOM element rather than a spec: a spec's `style` goes through the
    // browser's CSS serialisation, which would rewrite the stored form.
    const img = document.createElement('img')
    img.setAttribute('src', String(src ?? ''))
    if (alt) img.setAttribute('alt', String(alt))
    if (title) img.setAttribute('title', String(title))
    img.setAttribute('style', imageStyle(alignment, typeof width === 'number' ? width : null))
    img.setAttribute('data-alignment', alignment)
    return img
  },

  addCommands() {
    return {
      setImage:
        (attrs) =>
        ({ commands }) =>
          commands.insertContent({ type: this.name, attrs }),
    }
  },

  addNodeView() {
    return VueNodeViewRenderer(ResizableImageView)
  },
})
