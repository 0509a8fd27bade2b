// Imported by the main page right after the storage's start: the workspace
// waits for the sign-in tokens as much as for the storage, and the
// credential store answers after a while, so they are asked for now. A
// public note page needs no sign-in.
import { readTokensEarly } from './tokenStorage'

if (typeof location === 'undefined' || !location.pathname.startsWith('/public/')) readTokensEarly()
