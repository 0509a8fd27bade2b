// How the tests and benchmarks start Debian's Chromium: headless, as root,
// on a machine with a closed network. Playwright gives every launch a fresh
// temporary --user-data-dir of its own.
export const CHROMIUM_LAUNCH_OPTIONS = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
}
