import { TableCell, TableHeader } from '@tiptap/extension-table'

// The stock cells read a column's width from the table's `<col>` with a
// query over the whole table for every cell, which in a note with
// thousands of cells is a good part of opening it. The columns of a table
// are looked up once per table instead; what is read stays the same.
const tableColumns = new WeakMap<Element, Element[]>()

function columnsOf(table: Element): Element[] {
  let cols = tableColumns.get(table)
  if (!cols) {
    cols = Array.from(table.querySelectorAll('colgroup > col'))
    tableColumns.set(table, cols)
  }
  return cols
}

/** A cell's column widths: its own `colwidth` list, else the width of its column's `<col>`. */
export function readColwidth(cell: HTMLElement): number[] | null {
  const own = cell.getAttribute('colwidth')
  if (own) return own.split(',').map((width) => parseInt(width, 10))
  const row = cell.parentElement
  const table = cell.closest('table')
  if (!row || !table) return null
  const index = Array.prototype.indexOf.call(row.children, cell)
  const width = columnsOf(table)[index]?.getAttribute('width')
  return width ? [parseInt(width, 10)] : null
}

function withColwidthReader<T extends typeof TableCell | typeof TableHeader>(cell: T): T {
  return cell.extend({
    addAttributes() {
      const stock: Record<string, object> = this.parent?.() ?? {}
      return { ...stock, colwidth: { ...stock.colwidth, default: null, parseHTML: readColwidth } }
    },
  }) as T
}

export const QuorinTableCell = withColwidthReader(TableCell)
export const QuorinTableHeader = withColwidthReader(TableHeader)
