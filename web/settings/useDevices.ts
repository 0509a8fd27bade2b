// The account's signed-in devices. A revoked device leaves the list at once,
// without the list being loaded again; failures show nothing.
import { ref } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import type { Device } from './accountRecords'

export function useDevices(api: ApiClient) {
  const devices = ref<Device[]>([])
  const loading = ref(false)

  async function loadDevices(): Promise<void> {
    loading.value = true
    try {
      devices.value = await api.get<Device[]>('/api/account/devices')
    } catch {
      // the list stays as it was
    } finally {
      loading.value = false
    }
  }

  async function revokeDevice(id: string): Promise<void> {
    try {
      await api.del(`/api/account/devices/${encodeURIComponent(id)}`)
      devices.value = devices.value.filter((d) => d.id !== id)
    } catch {
      // the device stays listed
    }
  }

  return { devices, loading, loadDevices, revokeDevice }
}

export type DeviceList = ReturnType<typeof useDevices>
