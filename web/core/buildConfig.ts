// Build-time settings. Override them with the environment variables
// QUORIN_DEFAULT_SERVER_ORIGIN and QUORIN_HOSTED_MCP_ORIGIN when building.
export const DEFAULT_SERVER_ORIGIN: string = __DEFAULT_SERVER_ORIGIN__
export const HOSTED_MCP_ORIGIN: string = __HOSTED_MCP_ORIGIN__
