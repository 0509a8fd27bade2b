// The unauthenticated reachability probe.
export default {
  routes(app) {
    app.get('/api/health', () => ({ status: 'ok' }))
  },
}
