// The frontend's side of update management: the shell's update commands and events as plain operations,
// and the three pieces of update state that the web view's local storage keeps across restarts.
import { readPreference, removePreference, writePreference } from "../../foundation/preferences/preferences";
import type { StoredUpdateProgress } from "../../foundation/preferences/preferenceTable";
import { getAppVersion as shellAppVersion, invoke, isInShell, listen, updaterEnabled, type UnlistenFn } from "../../foundation/shellBridge";

/** What `check_update` answers; only `available` decides, the Updates page shows `version` and `body`. */
export interface UpdateCheckResult {
  available: boolean;
  version: string | null;
  currentVersion: string | null;
  body: string | null;
}

/** A verified update that the shell has downloaded and will install. */
export interface PendingUpdateInfo {
  version: string;
  body: string | null;
}

/** The payload of "update-download-progress"; `total` is null while the size is unknown. */
export type UpdateDownloadProgress = StoredUpdateProgress;

/** The text a failed restart reports when the failed command gave none. */
export const installFailedText = "Unable to install the downloaded update";

/** Shell commands and events are inert outside the shell. */
export function updaterActive(): boolean {
  return updaterEnabled && isInShell();
}

export async function checkForUpdate(url: string): Promise<UpdateCheckResult | null> {
  if (!updaterActive() || url === "") return null;
  return invoke<UpdateCheckResult>("check_update", { url });
}

/** Resolves once the archive is downloaded and verified; the shell then emits "update-downloaded". */
export async function downloadUpdate(url: string): Promise<void> {
  if (!updaterActive() || url === "") return;
  await invoke("download_update", { url });
}

export async function installPendingUpdate(): Promise<void> {
  if (!updaterActive()) return;
  await invoke("install_downloaded", {});
}

export async function fetchPendingUpdate(): Promise<PendingUpdateInfo | null> {
  if (!updaterActive()) return null;
  return (await invoke<PendingUpdateInfo | null>("get_pending_update", {})) ?? null;
}

export async function restartApplication(): Promise<void> {
  await invoke("plugin:process|restart");
}

/** The running application's version; rejects outside the shell. */
export function getAppVersion(): Promise<string> {
  return shellAppVersion();
}

function listenPayload<T>(event: string, callback: (payload: T) => void): Promise<UnlistenFn> {
  if (!updaterActive()) return Promise.resolve(() => {});
  return listen<T>(event, (received) => callback(received.payload));
}

export function listenUpdateDownloadProgress(callback: (progress: UpdateDownloadProgress) => void): Promise<UnlistenFn> {
  return listenPayload("update-download-progress", callback);
}

export function listenUpdateDownloaded(callback: (update: PendingUpdateInfo) => void): Promise<UnlistenFn> {
  return listenPayload("update-downloaded", callback);
}

/**
 * Holds a subscription that completes later; the function it answers ends it now or, when it has not
 * completed yet, as soon as it does. A failed subscription is not reported.
 */
export function holdSubscription(subscribing: Promise<UnlistenFn>): () => void {
  let ended = false;
  let unlisten: UnlistenFn | null = null;
  subscribing.then(
    (end) => {
      if (ended) end();
      else unlisten = end;
    },
    () => {},
  );
  return () => {
    ended = true;
    unlisten?.();
    unlisten = null;
  };
}

/** The update source: the stored URL trimmed (legacy key while the key is absent), else the default. */
export function readUpdateUrl(): string {
  return readPreference("updateUrl");
}

export function writeUpdateUrl(url: string): void {
  writePreference("updateUrl", url);
}

/** True only while the user's install request is outstanding (the entry holds exactly "1"). */
export function readUpdateInstalling(): boolean {
  return readPreference("updateInstalling");
}

/** Only the Updates page's install request sets the flag. */
export function markUpdateInstalling(): void {
  writePreference("updateInstalling", true);
}

export function clearUpdateInstalling(): void {
  removePreference("updateInstalling");
}

export function readUpdateProgress(): UpdateDownloadProgress | null {
  return readPreference("updateProgress");
}

export function writeUpdateProgress(progress: UpdateDownloadProgress): void {
  writePreference("updateProgress", progress);
}

export function clearUpdateProgress(): void {
  removePreference("updateProgress");
}

/** A failed command's text (the shell rejects with plain text), or `fallback` when it carries none. */
export function commandErrorText(failure: unknown, fallback: string): string {
  if (typeof failure === "string") return failure || fallback;
  if (failure instanceof Error) return failure.message || fallback;
  return fallback;
}
