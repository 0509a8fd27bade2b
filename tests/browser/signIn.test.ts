import { describe, expect, it } from 'vitest'
import {
  DEMO_EMAIL,
  DEMO_PASSWORD,
  browserSuite,
  screenshot,
  settledPath,
  signIn,
  type OpenOptions,
} from './harness'

const suite = browserSuite()
const open = (options?: OpenOptions) => suite.open(options)
const api = () => suite.servers.api

const requestsTo = (path: string) => api().requests.filter((r: { path: string }) => r.path.startsWith(path))

describe('signing in', () => {
  it('signs the demo user in and keeps the tokens in the credential store', async () => {
    const { page, shell, consoleErrors } = await open()
    // The page mounts in the frame after its code has run, after the load event.
    await page.getByRole('heading', { name: 'Sign In' }).waitFor()
    await screenshot(page, 'sign-in')
    await signIn(page)
    const [login] = requestsTo('/api/auth/login')
    expect(login).toMatchObject({ status: 200, authorization: null, origin: suite.servers.app })
    expect(login.body).toEqual({ email: DEMO_EMAIL, password: DEMO_PASSWORD, device_name: 'Desktop', device_type: 'desktop' })
    expect(shell!.credentials.get('access_token')).toMatch(/^ey/)
    expect(shell!.credentials.get('refresh_token')).toBeTruthy()
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('user')))!)).toMatchObject({ email: DEMO_EMAIL })
    // The workspace and its home page both want the list: it is asked for once.
    await page.locator('.note-card').first().waitFor()
    expect(requestsTo('/api/notes?all=true')).toHaveLength(1)
    expect(consoleErrors).toEqual([])
  })

  it("shows the server's refusal and keeps what was typed", async () => {
    const { page, shell } = await open()
    await page.getByLabel('Email').fill(DEMO_EMAIL)
    await page.getByLabel('Password').fill('not-the-password')
    await page.getByRole('button', { name: 'Sign In', exact: true }).click()
    await page.getByRole('alert').getByText('Invalid email or password').waitFor()
    await screenshot(page, 'sign-in-refused')
    expect(await page.getByLabel('Email').inputValue()).toBe(DEMO_EMAIL)
    expect(new URL(page.url()).pathname).toBe('/login')
    expect(shell!.credentials.size).toBe(0)
  })

  it('sends a signed-out user to /login from private and unknown paths', async () => {
    for (const path of ['/settings', '/notes/123', '/no/such/page']) {
      const { page } = await open({ path })
      expect(await settledPath(page, '/login')).toBe('/login')
    }
  })

  it('shows the sign-in page dark even with a stored light theme', async () => {
    const { page } = await open({ colorScheme: 'dark' })
    await page.evaluate(() => localStorage.setItem('theme', 'light'))
    await page.reload()
    await page.getByRole('heading', { name: 'Sign In' }).waitFor()
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true)
    const background = await page.evaluate(() => getComputedStyle(document.querySelector('.login-page')!).backgroundColor)
    expect(background).toBe('rgb(30, 30, 30)')
  })
})

describe('registering', () => {
  it('registers with an invite link and uses the code up', async () => {
    const { page } = await open({ path: '/login?invite=WELCOME-QUORIN' })
    await page.locator('.invite-status--valid').waitFor()
    expect(await page.getByLabel('Invite Code', { exact: true }).inputValue()).toBe('WELCOME-QUORIN')
    await page.getByLabel('Display Name').fill('Nora Notes')
    await page.getByLabel('Email').fill('nora@quorin.test')
    await page.getByLabel('Password').fill('secret12')
    await screenshot(page, 'register')
    await page.getByRole('button', { name: 'Create Account' }).click()
    await page.waitForURL((url) => url.pathname === '/')

    const user = api().data.users.find((u: { email: string }) => u.email === 'nora@quorin.test')
    expect(user).toMatchObject({ display_name: 'Nora Notes' })
    expect(api().data.invitations.find((i: { code: string }) => i.code === 'WELCOME-QUORIN').used_by).toBe(user.id)
  })

  it('marks a code that is not known as invalid and shows what the server says on sending it', async () => {
    const { page } = await open({ path: '/login?invite=NOT-A-CODE' })
    await page.getByText('Invalid or already used invite code').waitFor()
    await page.getByLabel('Email').fill('nora@quorin.test')
    await page.getByLabel('Password').fill('secret12')
    await page.getByRole('button', { name: 'Create Account' }).click()
    await page.getByRole('alert').getByText('Invalid or already used invite code').waitFor()
    expect(requestsTo('/api/auth/register')).toHaveLength(1)
  })
})

describe('resetting a forgotten password', () => {
  it('sends the link, takes the token and sets a password that then signs in', async () => {
    const { page } = await open()
    await page.getByRole('button', { name: 'Forgot password?' }).click()
    await page.getByLabel('Email').fill(DEMO_EMAIL)
    await page.getByRole('button', { name: 'Send Reset Link' }).click()
    await page.getByText('If an account with that email exists, a password reset link has been sent.').waitFor()

    const mail = api().data.outbox.find((m: { kind: string }) => m.kind === 'reset-password')
    await page.getByLabel('Reset Token').fill(mail.token)
    await page.getByRole('button', { name: 'Continue with Token' }).click()
    await page.getByLabel('New Password').fill('fresh-secret')
    await page.getByLabel('Confirm Password').fill('fresh-secret')
    await page.getByRole('button', { name: 'Reset Password' }).click()
    await page.getByText('Password reset successfully! You can now sign in.').waitFor()
    await screenshot(page, 'password-reset')
    expect(await page.getByRole('button', { name: 'Reset Password' }).isDisabled()).toBe(true)

    await page.getByRole('button', { name: 'Back to Sign In' }).click()
    await signIn(page, DEMO_EMAIL, 'fresh-secret')
  })
})
