import { describe, expect, it } from 'vitest'
import { serverOrigin } from './serverUrl'

describe('serverOrigin', () => {
  it.each([
    ['https://notes.example.com/api/v1', 'https://notes.example.com'],
    ['http://localhost:8081/?a=1#x', 'http://localhost:8081'],
    ['http://localhost:8081/', 'http://localhost:8081'],
    ['https://notes.example.com:443', 'https://notes.example.com'],
    ['http://notes.example.com:80/path', 'http://notes.example.com'],
    ['https://notes.example.com:8443', 'https://notes.example.com:8443'],
    ['  http://127.0.0.1:9000  ', 'http://127.0.0.1:9000'],
    ['HTTP://Notes.Example.COM', 'http://notes.example.com'],
    ['http://[::1]:8081/x', 'http://[::1]:8081'],
    // credentials never reach storage
    ['http://user:pass@host.example:8081/x', 'http://host.example:8081'],
  ])('stores %s as %s', (input, origin) => {
    expect(serverOrigin(input)).toBe(origin)
  })

  it.each([
    'notes.example.com',
    '',
    'not a url',
    '/api',
    'mailto:someone@example.com',
    'file:///etc/passwd',
    'data:text/plain,hi',
    'javascript:alert(1)',
    'ftp://files.example.com',
    'ws://notes.example.com',
  ])('refuses %j', (input) => {
    expect(serverOrigin(input)).toBeNull()
  })
})
