// Emoji in note content (the note link's sign, the "/" menu, the assistant's
// steps) need a colour emoji font on the machine; without one the engine
// draws an empty box in the text colour.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchDriven, type DrivenApp } from './harness'

describe('emoji in the program window', () => {
  let app: DrivenApp
  beforeAll(async () => {
    app = await launchDriven()
  })
  afterAll(async () => {
    await app?.stop()
  })

  it('are drawn in colour, not as a box in the text colour', async () => {
    // A red circle in black text: a missing font leaves only black and grey.
    const reddest = await app.session.execute<number>(
      `const canvas = document.createElement('canvas')
       canvas.width = canvas.height = 64
       const g = canvas.getContext('2d')
       g.fillStyle = '#fff'
       g.fillRect(0, 0, 64, 64)
       g.fillStyle = '#000'
       g.font = '40px sans-serif'
       g.textBaseline = 'top'
       g.fillText('\\u{1F534}', 8, 8)
       const px = g.getImageData(0, 0, 64, 64).data
       let best = 0
       for (let i = 0; i < px.length; i += 4) best = Math.max(best, px[i] - Math.max(px[i + 1], px[i + 2]))
       return best`,
    )
    expect(reddest).toBeGreaterThan(100)
  })
})
