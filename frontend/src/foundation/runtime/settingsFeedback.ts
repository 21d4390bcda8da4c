// The page event that tells the settings page a settings-changing call succeeded.
import { writeMethods } from "./connection";

export const SETTINGS_FEEDBACK_EVENT = "quillmere:admin-action-feedback";

export type SettingsFeedbackKind = "saved" | "deleted" | "completed";

const SETTINGS_PREFIXES = [
  "/model-profiles",
  "/context-settings",
  "/application-settings",
  "/web-settings",
  "/publication-settings",
  "/environment-settings",
  "/audio-transcription-profiles",
  "/video-understanding-profiles",
  "/ocr-profiles",
  "/schedules",
  "/im/channels",
  "/skills",
  "/agents",
  "/mcp",
];

// Pickers and trials change no setting.
const EXCLUDED_PATHS = new Set([
  "/model-profiles/models/preview",
  "/model-profiles/models/detect-protocol",
  "/skills/choose-directory",
  "/agents/choose-directory",
  "/mcp/choose-file",
]);

const CREATE_ENDPOINTS = new Set([
  "/schedules",
  "/model-profiles",
  "/audio-transcription-profiles",
  "/video-understanding-profiles",
  "/ocr-profiles",
  "/im/channels/feishu",
  "/mcp/servers",
]);

const PERMISSION_POLICY_PATH = /^\/(projects|conversations)\/[^/]+\/permission-policy$/;
const DEFAULT_PROFILE_PATH = /^\/model-profiles\/[^/]+\/default$/;

function isSettingsPath(path: string): boolean {
  if (PERMISSION_POLICY_PATH.test(path)) return true;
  if (EXCLUDED_PATHS.has(path)) return false;
  return SETTINGS_PREFIXES.some((prefix) => path === prefix || path.startsWith(`${prefix}/`));
}

/** Whether a POST to the path (without query) creates a settings record. */
export function isCreateEndpoint(path: string): boolean {
  return CREATE_ENDPOINTS.has(path) || DEFAULT_PROFILE_PATH.test(path);
}

/** The feedback a successful call raises, for a path with its query and an upper-case method. */
export function settingsFeedbackKind(path: string, method: string): SettingsFeedbackKind | null {
  if (!writeMethods.has(method)) return null;
  const bare = path.split("?", 1)[0] ?? "";
  if (!isSettingsPath(bare)) return null;
  if (method === "PUT" || method === "PATCH") return "saved";
  if (method === "DELETE") return "deleted";
  return isCreateEndpoint(bare) ? "saved" : "completed";
}

export function emitSettingsFeedback(target: EventTarget | null, path: string, method: string): void {
  const kind = settingsFeedbackKind(path, method);
  if (kind !== null && target !== null) target.dispatchEvent(new CustomEvent(SETTINGS_FEEDBACK_EVENT, { detail: kind }));
}
