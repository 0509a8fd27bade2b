import { describe, expect, it } from 'vitest'
import { launch, makeSandbox } from './harness'

describe('without a display', () => {
  it('says so and ends with code 101 instead of crashing', async () => {
    const sandbox = makeSandbox()
    delete sandbox.env.DISPLAY
    delete sandbox.env.WAYLAND_DISPLAY
    const app = launch(sandbox)
    expect(await app.exit).toBe(101)
    expect(app.output()).toContain('error while running Quorin desktop application: cannot open the display: DISPLAY is not set')
  })
})
