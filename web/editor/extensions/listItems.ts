import { ListItem, TaskItem } from '@tiptap/extension-list'
import type { TagParseRule } from '@tiptap/pm/model'

// A list item holds a paragraph first, then any blocks. An item read from
// HTML that starts with another block (a heading, code, a nested list: what
// Markdown writes as "- # Title" or "- - a") does not fit that, and the
// parser would close the whole list there and put the blocks after it. An
// empty paragraph put in front keeps them in their item.

/** Elements the editor reads as blocks of their own. */
const BLOCKS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre', 'blockquote', 'ul', 'ol', 'table', 'hr', 'img'])

function isOwnBlock(el: Element): boolean {
  return BLOCKS.has(el.localName) || (el.localName === 'div' && (el.hasAttribute('data-math-block') || el.hasAttribute('data-mermaid')))
}

/** The path of child indexes to the item's first block when it is not a paragraph, else null. */
function leadingBlockPath(content: Element): number[] | null {
  const children = Array.from(content.childNodes)
  for (const [i, child] of children.entries()) {
    if (child.nodeType === Node.TEXT_NODE) {
      if ((child.nodeValue ?? '').trim() === '') continue
      return null
    }
    if (child.nodeType !== Node.ELEMENT_NODE) continue
    const el = child as Element
    // A task item's check box is not content.
    if (el.localName === 'label') continue
    if (isOwnBlock(el)) return [i]
    // A wrapper the editor does not know is read through.
    if (el.localName === 'div') {
      const inner = leadingBlockPath(el)
      return inner ? [i, ...inner] : null
    }
    return null
  }
  return null
}

/** The item's content with an empty paragraph in front of a leading block; a copy, the input stays as it is. */
export function withLeadingParagraph(content: HTMLElement): HTMLElement {
  const path = leadingBlockPath(content)
  if (!path) return content
  const copy = content.cloneNode(true) as HTMLElement
  let parent: Node = copy
  for (const index of path.slice(0, -1)) parent = parent.childNodes[index]
  const block = parent.childNodes[path[path.length - 1]]
  parent.insertBefore(copy.ownerDocument.createElement('p'), block)
  return copy
}

function keepingLeadingBlocks(rules: readonly TagParseRule[]): TagParseRule[] {
  return rules.map((rule) => {
    const inner = rule.contentElement
    return {
      ...rule,
      contentElement: (node: Node) => {
        const el = node as HTMLElement
        const content = typeof inner === 'function' ? inner(el) : typeof inner === 'string' ? (el.querySelector(inner) as HTMLElement | null) ?? el : (inner ?? el)
        return withLeadingParagraph(content)
      },
    }
  })
}

export const QuorinListItem = ListItem.extend({
  parseHTML() {
    return keepingLeadingBlocks(this.parent?.() ?? [])
  },
})

export const QuorinTaskItem = TaskItem.extend({
  parseHTML() {
    return keepingLeadingBlocks(this.parent?.() ?? [])
  },
})
