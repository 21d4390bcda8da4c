import type { ImChannel } from "../../../foundation/runtime";

/** A stored bot whose last start failed. */
export const supportBot: ImChannel = {
  provider: "feishu",
  status: "error",
  channel_id: "feishu-1",
  name: "Support bot",
  app_id: "cli_a1",
  updated_at: "2025-01-01T00:00:00Z",
  enabled: true,
  app_secret_configured: true,
  verification_token_configured: false,
  encrypt_key_configured: false,
  status_error: null,
  discovered_endpoint_count: 0,
};
