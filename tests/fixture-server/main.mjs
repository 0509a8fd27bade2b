#!/usr/bin/env node
// Runs the fixture notes server on loopback.
//   node tests/fixture-server/main.mjs [--port 8081] [--data FILE]
//     [--allow-origin ORIGIN]... [--access-ttl SECONDS] [--control]
import { parseArgs } from 'node:util'
import { APP_ORIGIN, startFixtureServer } from './server.mjs'
import { DEMO_EMAIL, DEMO_INVITE_CODES, DEMO_PASSWORD } from './routes/auth.mjs'

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8081' },
    data: { type: 'string' },
    'allow-origin': { type: 'string', multiple: true, default: [] },
    'access-ttl': { type: 'string' },
    control: { type: 'boolean', default: false },
  },
})

const server = await startFixtureServer({
  port: Number(values.port),
  // localhost may resolve to either loopback address.
  hosts: ['127.0.0.1', '::1'],
  dataFile: values.data ?? null,
  allowedOrigins: values['allow-origin'],
  control: values.control,
  ...(values['access-ttl'] ? { accessTtlSeconds: Number(values['access-ttl']) } : {}),
  quiet: false,
})

console.log(`Fixture notes server on http://localhost:${server.port} (origins: ${[APP_ORIGIN, ...values['allow-origin']].join(', ')})`)
console.log(`Demo account: ${DEMO_EMAIL} / ${DEMO_PASSWORD}; invite codes: ${DEMO_INVITE_CODES.join(', ')}`)

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    await server.close()
    process.exit(0)
  })
}
