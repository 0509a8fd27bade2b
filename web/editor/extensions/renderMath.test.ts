import { beforeEach, describe, expect, it, vi } from 'vitest'

// Each test gets fresh module state: whether the library has arrived is
// exactly what is under test.
beforeEach(() => {
  vi.resetModules()
  vi.doUnmock('./katexRuntime')
})

describe('renderMath before and after the formula library arrives', () => {
  it.each([
    { displayMode: false, pendingClass: 'math-pending' },
    { displayMode: true, pendingClass: 'math-pending math-pending--display' },
  ])('shows the escaped source first, then the rendering (display $displayMode)', async ({ displayMode, pendingClass }) => {
    const { renderMath, whenMathReady, mathReady } = await import('./renderMath')
    const source = 'a<b'
    expect(renderMath(source, displayMode)).toBe(`<span class="${pendingClass}">a&lt;b</span>`)

    const rendered = new Promise<void>((resolve) => whenMathReady(resolve))
    await rendered
    expect(mathReady()).toBe(true)
    const html = renderMath(source, displayMode)
    expect(html).toContain('class="katex')
    expect(html.includes('katex-display')).toBe(displayMode)
  })

  it('keeps the source after a failed fetch and tries again with the next formula', async () => {
    let calls = 0
    vi.doMock('./katexRuntime', async () => {
      calls += 1
      if (calls === 1) throw new Error('chunk failed')
      return vi.importActual('./katexRuntime')
    })
    const { loadKatex, renderMath, whenMathReady } = await import('./renderMath')
    const rerender = vi.fn()
    whenMathReady(rerender)
    await expect(loadKatex()).rejects.toThrow()
    expect(rerender).not.toHaveBeenCalled()
    expect(renderMath('x', false)).toBe('<span class="math-pending">x</span>')

    await loadKatex()
    expect(renderMath('x', false)).toContain('class="katex')
  })
})
