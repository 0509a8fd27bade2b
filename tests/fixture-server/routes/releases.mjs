// Releases of the desktop program: the release check that the shell's
// updater sends to the default server, and the packages it downloads.
// Nothing is published until a test (or a developer) calls
// `app.releases.publish`, so the check answers 204 by default.
//
//   GET /api/app-releases/quorin-desktop/:target/:version
//       204 (no release, or mode "none"), 503 (mode "error"), or
//       200 { version, notes, pub_date, platforms: { <target>: { url, signature } } }
//       with `signature` the base64 of the package's .minisig file
//       (mode "bad-signature": one bit of the signature flipped)
//   GET /api/app-releases/packages/:file     the package bytes (after
//       `holdNextDownload`: the first half, the rest once released)

export const RELEASE_PATH = '/api/app-releases/quorin-desktop'
const PACKAGE_PATH = '/api/app-releases/packages'
const MODES = ['offer', 'none', 'bad-signature', 'error']

/** The same minisign signature with one bit of its Ed25519 signature changed. */
function breakSignature(minisig) {
  const lines = minisig.split('\n')
  const raw = Buffer.from(lines[1], 'base64')
  raw[raw.length - 1] ^= 1
  lines[1] = raw.toString('base64')
  return lines.join('\n')
}

/** The switches of a running server's releases (see `app.releases` below). */
export function releaseControls(app) {
  return app.releases
}

export default {
  routes(app) {
    let release = null
    let mode = 'offer'
    let hold = null

    app.releases = {
      /**
       * Offers `version` for `target`: `pkg` is the package (a Buffer, or
       * null to offer a release whose package is not served) and `signature`
       * the text of its .minisig file.
       */
      publish({ version, notes = `Quorin ${version}`, pub_date = new Date().toISOString(), target = 'linux', pkg = null, signature }) {
        release = { version, notes, pub_date, target, pkg, signature, file: `quorin-${version}-${target}` }
      },
      /** "offer" (the default), "none", "bad-signature" or "error". */
      setMode(next) {
        if (!MODES.includes(next)) throw new Error(`unknown release mode ${next}`)
        mode = next
      },
      /**
       * Stops the next package download after its first half, so that a
       * test can look at a download in progress; the returned function
       * sends the rest.
       */
      holdNextDownload() {
        const next = { taken: false }
        next.released = new Promise((resolve) => (next.release = resolve))
        hold = next
        return next.release
      },
      clear() {
        hold?.release()
        hold = null
        release = null
        mode = 'offer'
      },
    }

    app.get(`${RELEASE_PATH}/:target/:version`, (ctx) => {
      if (mode === 'error') throw new app.HttpError(503, 'Release service unavailable')
      if (!release || mode === 'none' || release.target !== ctx.params.target) return undefined
      const signature = mode === 'bad-signature' ? breakSignature(release.signature) : release.signature
      return {
        version: release.version,
        notes: release.notes,
        pub_date: release.pub_date,
        platforms: {
          [release.target]: {
            url: `http://${ctx.req.headers.host}${PACKAGE_PATH}/${release.file}`,
            signature: Buffer.from(signature).toString('base64'),
          },
        },
      }
    })

    app.get(`${PACKAGE_PATH}/:file`, async (ctx) => {
      if (!release?.pkg || ctx.params.file !== release.file) throw new app.HttpError(404, 'No such package')
      const { pkg } = release
      const headers = { 'Content-Type': 'application/octet-stream', 'Content-Length': String(pkg.length) }
      if (!hold || hold.taken) return app.reply(200, pkg, { raw: true, headers })
      const held = hold
      held.taken = true
      const half = Math.floor(pkg.length / 2)
      ctx.res.writeHead(200, headers)
      ctx.res.write(pkg.subarray(0, half))
      await held.released
      ctx.res.end(pkg.subarray(half))
      return app.HANDLED
    })
  },
}
