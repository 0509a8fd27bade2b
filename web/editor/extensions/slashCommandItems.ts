import type { Editor } from '@tiptap/core'

export interface SlashCommandItem {
  title: string
  description: string
  icon: string
  command: (editor: Editor) => void
}

function insertImageFromPrompt(editor: Editor): void {
  const src = window.prompt('Image URL')
  if (src) editor.chain().focus().setImage({ src }).run()
}

export const slashCommandItems: readonly SlashCommandItem[] = [
  { title: 'Heading 1', description: 'Large section heading', icon: 'H1', command: (e) => e.chain().focus().toggleHeading({ level: 1 }).run() },
  { title: 'Heading 2', description: 'Medium section heading', icon: 'H2', command: (e) => e.chain().focus().toggleHeading({ level: 2 }).run() },
  { title: 'Heading 3', description: 'Small section heading', icon: 'H3', command: (e) => e.chain().focus().toggleHeading({ level: 3 }).run() },
  { title: 'Bullet List', description: 'Unordered list', icon: '•', command: (e) => e.chain().focus().toggleBulletList().run() },
  { title: 'Numbered List', description: 'Ordered list', icon: '1.', command: (e) => e.chain().focus().toggleOrderedList().run() },
  { title: 'Checklist', description: 'Task list with checkboxes', icon: '☑', command: (e) => e.chain().focus().toggleTaskList().run() },
  { title: 'Blockquote', description: 'A block quotation', icon: '"', command: (e) => e.chain().focus().toggleBlockquote().run() },
  { title: 'Code Block', description: 'Code snippet with syntax', icon: '</>', command: (e) => e.chain().focus().toggleCodeBlock().run() },
  { title: 'Divider', description: 'Horizontal separator line', icon: '—', command: (e) => e.chain().focus().setHorizontalRule().run() },
  {
    title: 'Table',
    description: 'Insert a 3x3 table',
    icon: '▦',
    command: (e) => e.chain().focus().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
  },
  { title: 'Image', description: 'Insert an image from URL', icon: '🖼', command: insertImageFromPrompt },
  { title: 'Math Formula', description: 'Block math equation (KaTeX)', icon: '∑', command: (e) => e.chain().focus().insertMathBlock('').run() },
  { title: 'Inline Math', description: 'Inline math formula', icon: 'χ', command: (e) => e.chain().focus().insertMathInline('').run() },
  { title: 'Mermaid Diagram', description: 'Flowchart, sequence diagram, etc.', icon: '◈', command: (e) => e.chain().focus().insertMermaidBlock('').run() },
]

/** Commands whose title or description contains the query, ignoring case, in table order. */
export function filterSlashCommands(query: string): SlashCommandItem[] {
  const q = query.toLowerCase()
  return slashCommandItems.filter((item) => item.title.toLowerCase().includes(q) || item.description.toLowerCase().includes(q))
}
