/** The image files of a drop, in the order given; other files are ignored. */
export function imageFilesOf(files: ArrayLike<File>): File[] {
  return Array.from(files).filter((f) => f.type.startsWith('image/'))
}

/** The first image of a paste, as a file; null leaves the paste to the default handling. */
export function firstPastedImage(items: ArrayLike<DataTransferItem>): File | null {
  for (const item of Array.from(items)) {
    if (item.type.startsWith('image/')) return item.getAsFile()
  }
  return null
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader()
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '')
    reader.onerror = () => resolve('')
    reader.readAsDataURL(file)
  })
}
