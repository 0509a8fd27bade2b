// Small PDF files made by hand for the preview's tests: one page filled with
// a colour, and the same with a script the renderer must never run.

export type Rgb = readonly [number, number, number]

/** A PDF of these objects (object n is `objects[n - 1]`; 1 is the catalog). */
function pdfFile(objects: (string | Buffer)[]): Buffer {
  const parts = [Buffer.from('%PDF-1.7\n')]
  let length = parts[0].length
  const offsets: number[] = []
  objects.forEach((body, i) => {
    offsets.push(length)
    const part = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), Buffer.isBuffer(body) ? body : Buffer.from(body, 'latin1'), Buffer.from('\nendobj\n')])
    parts.push(part)
    length += part.length
  })
  const entries = offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')
  parts.push(
    Buffer.from(
      `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${entries}` +
        `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`,
      'latin1',
    ),
  )
  return Buffer.concat(parts)
}

function stream(data: Buffer | string, entries = ''): Buffer {
  const bytes = Buffer.isBuffer(data) ? data : Buffer.from(data, 'latin1')
  return Buffer.concat([Buffer.from(`<< /Length ${bytes.length} ${entries}>>\nstream\n`), bytes, Buffer.from('\nendstream')])
}

/** A PDF string literal's contents. */
const literal = (text: string) => text.replace(/[\\()]/g, (c) => `\\${c}`)

const fill = ([r, g, b]: Rgb) => `${(r / 255).toFixed(4)} ${(g / 255).toFixed(4)} ${(b / 255).toFixed(4)} rg 0 0 612 792 re f\n`

/** One US Letter page, all of it in `colour`. */
export function colouredPdf(colour: Rgb): Buffer {
  return pdfFile([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
    stream(fill(colour)),
  ])
}

const u16 = (n: number) => Buffer.from([(n >> 8) & 0xff, n & 0xff])
const i16 = (n: number) => u16(n & 0xffff)
const u32 = (n: number) => Buffer.from([(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff])

/**
 * A TrueType font with one glyph (a triangle, for "A") whose head table
 * gives 0 units per em. A renderer that draws its glyphs as paths then
 * takes the PDF font dictionary's FontMatrix as it stands.
 */
function oneGlyphFont(): Buffer {
  // One contour of three points on the curve; coordinates as 16-bit deltas.
  const glyph = Buffer.concat([
    i16(1), i16(0), i16(0), i16(500), i16(700),
    u16(2), u16(0), Buffer.from([1, 1, 1]),
    i16(0), i16(500), i16(-250),
    i16(0), i16(0), i16(700),
    Buffer.alloc(1),
  ])
  const tables: Record<string, Buffer> = {
    // Macintosh Roman, format 0: byte 65 ("A") is glyph 1.
    cmap: Buffer.concat([u16(0), u16(1), u16(1), u16(0), u32(12), u16(0), u16(262), u16(0), Buffer.from(Array.from({ length: 256 }, (_, i) => (i === 65 ? 1 : 0)))]),
    glyf: glyph,
    head: Buffer.concat([u32(0x10000), u32(0x10000), u32(0), u32(0x5f0f3cf5), u16(0), u16(0), Buffer.alloc(16), i16(0), i16(0), i16(500), i16(700), u16(0), u16(8), i16(2), i16(0), i16(0)]),
    hhea: Buffer.concat([u32(0x10000), i16(800), i16(-200), i16(0), u16(600), i16(0), i16(0), i16(500), i16(1), i16(0), i16(0), Buffer.alloc(8), i16(0), u16(2)]),
    hmtx: Buffer.concat([u16(600), i16(0), u16(600), i16(0)]),
    loca: Buffer.concat([u16(0), u16(0), u16(glyph.length / 2)]),
    maxp: Buffer.concat([u32(0x5000), u16(2)]),
  }
  const tags = Object.keys(tables).sort()
  const directory = [u32(0x10000), u16(tags.length), u16(64), u16(2), u16(tags.length * 16 - 64)]
  const data: Buffer[] = []
  let offset = 12 + 16 * tags.length
  for (const tag of tags) {
    const table = tables[tag]
    const padded = Buffer.concat([table, Buffer.alloc((4 - (table.length % 4)) % 4)])
    directory.push(Buffer.from(tag.padEnd(4), 'latin1'), u32(0), u32(offset), u32(table.length))
    data.push(padded)
    offset += padded.length
  }
  return Buffer.concat([...directory, ...data])
}

/**
 * One page in `colour`, with two ways of running `script`:
 * - as the document's OpenAction (`app.alert` and `app.launchURL` of the
 *   PDF JavaScript API to `openActionUrl`), which a viewer with a scripting
 *   layer runs on opening;
 * - inside the FontMatrix of a font its text is drawn with in a pattern
 *   colour: a PDF.js before 4.2 that may evaluate strings (as the engine's
 *   own viewer here, PDF.js 4.1) compiles that matrix into the glyph's
 *   drawing function and runs `script` in the page that draws it.
 */
export function hostilePdf(colour: Rgb, script: string, openActionUrl: string): Buffer {
  const font = oneGlyphFont()
  const openAction = `app.alert("opened"); app.launchURL("${openActionUrl}", true);`
  return pdfFile([
    '<< /Type /Catalog /Pages 2 0 R /OpenAction 8 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> /Pattern << /P1 7 0 R >> >> /Contents 4 0 R >>',
    stream(`${fill(colour)}/Pattern cs /P1 scn BT /F1 200 Tf 60 300 Td (AAA) Tj ET`),
    '<< /Type /Font /Subtype /TrueType /BaseFont /Planted /FirstChar 65 /LastChar 65 /Widths [600] /FontDescriptor 6 0 R ' +
      `/FontMatrix [0.001 0 0 0.001 0 (${literal(`1);\n${script}\n//`)})] >>`,
    '<< /Type /FontDescriptor /FontName /Planted /Flags 4 /FontBBox [0 0 500 700] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>',
    '<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 600 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >>',
    `<< /Type /Action /S /JavaScript /JS (${literal(openAction)}) >>`,
    stream(font, `/Length1 ${font.length} `),
  ])
}
