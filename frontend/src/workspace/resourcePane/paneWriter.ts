// What the pane's operations need of it: the workspace current when the operation began, the one write
// path into the stores, and the notice.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../foundation/i18n/interpolate";
import type { Project } from "../../foundation/runtime";
import type { StoreChange } from "./store/resourceStore";

export interface PaneWriter {
  project: Project | null;
  storeKey: string | null;
  /** Writes the store of `key`: pass the key and project taken when the operation began, so that a late
   * answer lands in its own workspace's store. */
  updateStore(key: string, projectId: string, change: StoreChange): void;
  onNotice(message: string): void;
  t(key: TranslationKey, params?: MessageParams): string;
}
