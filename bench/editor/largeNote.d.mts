// Types of the long-note generator, for the editor's unit tests that open it too.
export declare const END_MARKER: string
export declare function largeContent(bytes: number): string
