import { Node } from '@tiptap/core'
import { VueNodeViewRenderer } from '@tiptap/vue-3'
import { imageStyle, readImageAlignment, readImageWidth, type ImageAlignment } from '../content/imageMarkup'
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
    const alignment = readImageAlignment(node.attrs.alignment)
    const attrs: Record<string, string> = { src: String(src ?? '') }
    if (alt) attrs.alt = String(alt)
    if (title) attrs.title = String(title)
    attrs.style = imageStyle(alignment, typeof width === 'number' ? width : null)
    attrs['data-alignment'] = alignment
    return ['img', attrs]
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
