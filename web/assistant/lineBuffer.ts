// Cuts streamed text into lines: a line is complete only once its line feed
// has arrived, so a line split across reads comes out once, whole.
export class LineBuffer {
  private held = ''

  /** Appends text; returns the lines it completed, in order. */
  feed(text: string): string[] {
    const pieces = (this.held + text).split('\n')
    this.held = pieces.pop() ?? ''
    return pieces
  }

  /** The text after the last line feed as one line, when there is any; empties the buffer. */
  flush(): string[] {
    const rest = this.held
    this.held = ''
    return rest === '' ? [] : [rest]
  }
}
