// Formulas and diagrams keep their source in an attribute (`latex`, `code`)
// and repeat it as text for readers that do not render them. Only the
// attribute is read back, as text: a source such as "2" or "true" must not
// turn into a number or a boolean.

export const DEFAULT_DIAGRAM_SOURCE = 'graph TD\n  A-->B'

/** Source of a block (`div[data-math-block]`) or inline (`span[data-math-inline]`) formula. */
export function readFormulaSource(el: Element): string {
  return el.getAttribute('latex') ?? ''
}

/** Source of a diagram block (`div[data-mermaid]`). */
export function readDiagramSource(el: Element): string {
  return el.getAttribute('code') ?? DEFAULT_DIAGRAM_SOURCE
}
