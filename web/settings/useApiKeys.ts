// State and requests of the API-key section: the list, creating a key (whose
// full value is held only here, until dismissed) and revoking one.
import { onMounted, ref } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { useDesktopApi } from '@/core/desktop/desktopApi'
import { expiryLabel, expiryStatus, type ExpiryStatus } from './apiKeyExpiry'
import { keyAge } from '@/shared/relativeTime'

export interface ApiKey {
  id: string
  name: string
  key_prefix: string
  created_at: string
  last_used_at: string | null
  expires_at: string | null
}

export interface ApiKeyCreated {
  key: string
}

export const EXPIRY_OPTIONS = [
  { label: 'Never expires', value: 0 },
  { label: 'Expires in 30 days', value: 30 },
  { label: 'Expires in 90 days', value: 90 },
  { label: 'Expires in 365 days', value: 365 },
] as const

export const COPIED_MS = 2000

interface Message {
  type: 'success' | 'error'
  text: string
}

function serverError(e: unknown): string | null {
  const data = (e as { data?: { error?: unknown } } | null)?.data
  return typeof data?.error === 'string' && data.error !== '' ? data.error : null
}

export function useApiKeys(api: () => ApiClient = useDesktopApi) {
  const keys = ref<ApiKey[]>([])
  const loading = ref(true)
  const creating = ref(false)
  const deleting = ref<string | null>(null)
  const keyName = ref('')
  const expiresInDays = ref(0)
  const newKey = ref<string | null>(null)
  const copied = ref(false)
  const msg = ref<Message | null>(null)
  const pendingRevoke = ref<{ id: string; name: string } | null>(null)

  async function loadKeys(): Promise<void> {
    loading.value = true
    try {
      keys.value = await api().get<ApiKey[]>('/api/keys')
    } catch {
      msg.value = { type: 'error', text: 'Failed to load API keys' }
    } finally {
      loading.value = false
    }
  }

  async function handleCreate(): Promise<void> {
    const name = keyName.value.trim()
    if (!name) return
    creating.value = true
    msg.value = null
    newKey.value = null
    try {
      const body: { name: string; expires_in_days?: number } = { name }
      if (expiresInDays.value > 0) body.expires_in_days = expiresInDays.value
      const created = await api().post<ApiKeyCreated>('/api/keys', body)
      newKey.value = created.key
      keyName.value = ''
      await loadKeys()
    } catch (e) {
      msg.value = { type: 'error', text: serverError(e) ?? 'Failed to create API key' }
    } finally {
      creating.value = false
    }
  }

  function promptDelete(id: string, name: string): void {
    pendingRevoke.value = { id, name }
  }

  async function executeDelete(): Promise<void> {
    const target = pendingRevoke.value
    if (!target) return
    deleting.value = target.id
    msg.value = null
    try {
      await api().del(`/api/keys/${encodeURIComponent(target.id)}`)
      msg.value = { type: 'success', text: `API key "${target.name}" revoked` }
      pendingRevoke.value = null
      await loadKeys()
    } catch (e) {
      msg.value = { type: 'error', text: serverError(e) ?? 'Failed to revoke API key' }
    } finally {
      deleting.value = null
    }
  }

  async function copyKey(): Promise<void> {
    if (!newKey.value) return
    try {
      await navigator.clipboard.writeText(newKey.value)
      copied.value = true
      setTimeout(() => (copied.value = false), COPIED_MS)
    } catch {
      // nothing to show: the key stays on screen to be selected by hand
    }
  }

  onMounted(loadKeys)

  return {
    EXPIRY_OPTIONS,
    keys,
    loading,
    creating,
    deleting,
    keyName,
    expiresInDays,
    newKey,
    copied,
    msg,
    pendingRevoke,
    loadKeys,
    handleCreate,
    promptDelete,
    executeDelete,
    copyKey,
    formatDate: (iso: string) => keyAge(iso),
    expiryStatus: (key: ApiKey): ExpiryStatus => expiryStatus(key),
    expiryLabel: (key: ApiKey) => expiryLabel(key),
  }
}
