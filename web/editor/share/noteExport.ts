// A note written out as a Markdown or HTML file that the user places with
// the shell's save dialog.
import { escapeHtml } from '@/shared/escapeHtml'
import { contentToMarkdown } from '../content/markdownConverter'
import { readableAddresses } from '../content/markdownEscapes'
import { callShell } from '@/core/shell/shellCommands'
import { safeFileName } from '@/shared/fileNames'
import { displayTitle } from '@/shared/noteTitle'
import { sanitizeForExport, withLinkableAddressesOnly } from './exportContent'

export const exportHtmlStyle =
  'body{font-family:system-ui,sans-serif;max-width:700px;margin:2rem auto;padding:0 1rem;line-height:1.6}' +
  'img{max-width:100%}' +
  'pre{background:#f5f5f5;padding:1rem;border-radius:4px;overflow-x:auto}' +
  'code{background:#f5f5f5;padding:2px 4px;border-radius:3px}' +
  'table{border-collapse:collapse;width:100%}' +
  'th,td{border:1px solid #ddd;padding:8px;text-align:left}' +
  'ul[data-type="taskList"]{list-style:none;padding-left:0;margin:0}' +
  'ul[data-type="taskList"] li{display:flex;align-items:flex-start;gap:8px;margin-bottom:4px;list-style:none}' +
  'ul[data-type="taskList"] li::marker{content:""}' +
  'ul[data-type="taskList"] li>label{flex-shrink:0;line-height:1.4;margin:0;padding:0}' +
  'ul[data-type="taskList"] li>label input[type="checkbox"]{width:16px;height:16px;margin:2px 0 0;cursor:default;vertical-align:middle}' +
  'ul[data-type="taskList"] li>div{flex:1;min-width:0}' +
  'ul[data-type="taskList"] li>div>p{margin:0;line-height:1.6}'

export interface ExportFile {
  name: string
  text: string
}

// The files are opened later in a browser or a Markdown viewer, where the
// note's content would run with that program's powers: only what the allow
// list keeps goes out.

export function markdownExport(title: string, content: string): ExportFile {
  return { name: safeFileName(displayTitle(title), 'Untitled', 'md'), text: readableAddresses(contentToMarkdown(withLinkableAddressesOnly(sanitizeForExport(content)))) }
}

/** A standalone page of the note: its title escaped, its content with nothing active left. */
export function htmlExport(title: string, content: string): ExportFile {
  const shown = escapeHtml(displayTitle(title))
  return {
    name: safeFileName(displayTitle(title), 'Untitled', 'html'),
    text:
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${shown}</title><style>${exportHtmlStyle}</style></head>` +
      `<body><h1>${shown}</h1>${sanitizeForExport(content)}</body></html>`,
  }
}

/**
 * Asks the user where to save the file (from the home folder, which the
 * shell gives a bare name) and writes it there. Resolves with
 * the path written, or null when the dialog was cancelled; rejects with the
 * shell's error.
 */
export async function saveExportFile(fileName: string, text: string): Promise<string | null> {
  const ext = fileName.slice(fileName.lastIndexOf('.') + 1)
  const path = await callShell('dialog.save', {
    defaultPath: fileName,
    filters: [{ name: ext.toUpperCase(), extensions: [ext] }],
  })
  if (!path) return null
  await callShell('fs.write_text_file', { path, contents: text })
  return path
}
