// Feishu bot channels.
import {
  expectArray,
  expectBoolean,
  expectEnum,
  expectNonEmptyString,
  expectNumber,
  expectObject,
  type JsonObject,
  optionalString,
} from "./check";

const IM_CHANNEL_STATUSES = [
  "disabled",
  "missing_credentials",
  "starting",
  "connecting",
  "running",
  "reconnecting",
  "error",
] as const;
export type ImChannelStatus = (typeof IM_CHANNEL_STATUSES)[number];

export interface ImChannel {
  provider: "feishu";
  status: ImChannelStatus;
  channel_id: string;
  name: string;
  app_id: string;
  updated_at: string;
  enabled: boolean;
  app_secret_configured: boolean;
  verification_token_configured: boolean;
  encrypt_key_configured: boolean;
  status_error: string | null;
  /** Present only when the runtime reports it (the page reads `consecutive_failures`). */
  health?: JsonObject | unknown[];
  discovered_endpoint_count: number;
}

export function readImChannel(value: unknown, label: string): ImChannel {
  const object = expectObject(value, label);
  const health = object.health;
  return {
    provider: expectEnum(object, "provider", ["feishu"] as const, label),
    status: expectEnum(object, "status", IM_CHANNEL_STATUSES, label),
    channel_id: expectNonEmptyString(object, "channel_id", label),
    name: expectNonEmptyString(object, "name", label),
    app_id: expectNonEmptyString(object, "app_id", label),
    updated_at: expectNonEmptyString(object, "updated_at", label),
    enabled: expectBoolean(object, "enabled", label),
    app_secret_configured: expectBoolean(object, "app_secret_configured", label),
    verification_token_configured: object.verification_token_configured === true,
    encrypt_key_configured: object.encrypt_key_configured === true,
    status_error: optionalString(object, "status_error", label),
    ...(typeof health === "object" && health !== null ? { health: health as JsonObject | unknown[] } : {}),
    discovered_endpoint_count: expectNumber(object, "discovered_endpoint_count", label),
  };
}

export function readImChannelList(value: unknown): { channels: ImChannel[] } {
  const object = expectObject(value, "IM channel list response");
  return { channels: expectArray(object.channels, "IM channel list", readImChannel) };
}

export const readImChannelToggle = (value: unknown): ImChannel => readImChannel(value, "IM channel toggle response");
