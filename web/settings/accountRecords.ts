// Records of the account that the settings page shows: signed-in devices,
// the user's own invitation, and the sample configuration of outside MCP
// clients.
import { HOSTED_MCP_ORIGIN } from '@/core/buildConfig'

export interface Device {
  id: string
  device_name: string | null
  device_type: string
  last_used_at: string
  is_current: boolean
}

export type InvitationStatus = 'pending' | 'used' | 'revoked'

export interface Invitation {
  status: InvitationStatus
  invite_code: string
  used_at?: string | null
}

export interface InvitationReply {
  invitation?: Invitation
  invite_link: string
}

/** The first characters of every API key the service issues. */
export const API_KEY_PREFIX = 'qrn_'

export interface McpClientConfig {
  mcpServers: {
    quorin: {
      url: string
      headers: { Authorization: string }
    }
  }
}

export function mcpClientConfig(origin = HOSTED_MCP_ORIGIN): McpClientConfig {
  return {
    mcpServers: {
      quorin: {
        url: `${origin}/mcp`,
        headers: { Authorization: `Bearer ${API_KEY_PREFIX}your_api_key_here` },
      },
    },
  }
}

/** The sample as it is shown and copied. */
export const MCP_CONFIG_TEXT = JSON.stringify(mcpClientConfig(), null, 2)

export function deviceIcon(type: string | null | undefined): string {
  if (type === 'desktop') return 'pi pi-desktop'
  if (type === 'mobile') return 'pi pi-mobile'
  return 'pi pi-globe'
}

export function deviceName(device: Pick<Device, 'device_name' | 'device_type'>): string {
  return device.device_name || device.device_type || 'Unknown'
}
