// The user's one invitation: loaded with the page, created on request.
import { ref } from 'vue'
import type { ApiClient } from '@/core/client/apiClient'
import { errorStatus, failureText } from '@/core/client/httpError'
import type { Invitation, InvitationReply } from './accountRecords'
import { useCopyFlag } from './copyFlag'

export function useInvitation(api: ApiClient) {
  const loading = ref(true)
  const creating = ref(false)
  const error = ref('')
  const invitation = ref<Invitation | null>(null)
  const link = ref('')
  const { copied: linkCopied, copy: copyInviteLink } = useCopyFlag(() => link.value)

  function take(reply: InvitationReply | null | undefined): void {
    if (reply?.invitation) {
      invitation.value = reply.invitation
      link.value = reply.invite_link ?? ''
    }
  }

  async function loadInvitation(): Promise<void> {
    loading.value = true
    error.value = ''
    try {
      take(await api.get<InvitationReply>('/api/invitations/user/me'))
    } catch (e) {
      // A 404 only says that the user has not made one yet.
      if (errorStatus(e) !== 404) error.value = failureText(e, 'Failed to load invitation')
    } finally {
      loading.value = false
    }
  }

  async function createInvitation(): Promise<void> {
    creating.value = true
    error.value = ''
    try {
      take(await api.post<InvitationReply>('/api/invitations/user/'))
    } catch (e) {
      error.value = failureText(e, 'Failed to create invitation')
    } finally {
      creating.value = false
    }
  }

  return { loading, creating, error, invitation, link, linkCopied, copyInviteLink, loadInvitation, createInvitation }
}

export type InvitationState = ReturnType<typeof useInvitation>
