export const UNTITLED = 'Untitled'

/** How a note or notebook title is shown: "Untitled" when it is empty. */
export function displayTitle(title: string | null | undefined): string {
  return title || UNTITLED
}
