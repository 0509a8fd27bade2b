import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, ref } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { registerUseApi } from '@/core/client/registries'
import { useAttachmentCount } from './useAttachmentCount'

/** The server's answers to the attachment lists, each released by the test. */
function listServer() {
  const asked: { path: string; answer: (value: unknown) => void; fail: () => void }[] = []
  const get = vi.fn(
    (path: string) =>
      new Promise<unknown>((resolve, reject) => asked.push({ path, answer: resolve, fail: () => reject(new Error('offline')) })),
  )
  registerUseApi(() => ({ get }) as unknown as ApiClient)
  return { asked, get }
}

function onPage(openId = ref<string | null>('a')) {
  let parts!: ReturnType<typeof useAttachmentCount>
  mount(
    defineComponent({
      setup() {
        parts = useAttachmentCount(openId)
        return () => null
      },
    }),
  )
  return { parts, openId }
}

const settle = () => new Promise((r) => setTimeout(r, 0))

afterEach(() => vi.restoreAllMocks())

describe('the attachment count', () => {
  it('counts the list of the open note, none for a failure or a broken answer, and drops an answer for a note left', async () => {
    const { asked } = listServer()
    const { parts, openId } = onPage()

    void parts.countAttachments('a')
    openId.value = 'b'
    void parts.countAttachments('b')
    expect(asked.map((a) => a.path)).toEqual(['/api/notes/a/attachments', '/api/notes/b/attachments'])
    asked[1].answer([{ id: 'x' }])
    await settle()
    expect(parts.attachmentCount.value).toBe(1)
    // The first note's answer comes last: it is not this note's count.
    asked[0].answer([{ id: 'y' }, { id: 'z' }, { id: 'w' }])
    await settle()
    expect(parts.attachmentCount.value).toBe(1)

    void parts.countAttachments('b')
    asked[2].fail()
    await settle()
    expect(parts.attachmentCount.value).toBe(0)
    parts.attachmentCount.value = 4
    void parts.countAttachments('b')
    asked[3].answer({ error: 'x' })
    await settle()
    expect(parts.attachmentCount.value).toBe(0)
  })

  it('after an upload, refreshes the open panel, else asks for the count again', async () => {
    const { asked, get } = listServer()
    const { parts } = onPage()

    parts.onAttachmentUploaded()
    expect(get).toHaveBeenCalledTimes(1)
    asked[0].answer([{ id: 'x' }, { id: 'y' }])
    await settle()
    expect(parts.attachmentCount.value).toBe(2)

    const refresh = vi.fn(async () => undefined)
    parts.attachmentPanel.value = { refresh }
    parts.onAttachmentUploaded()
    expect(refresh).toHaveBeenCalledTimes(1)
    expect(get).toHaveBeenCalledTimes(1)
  })
})
