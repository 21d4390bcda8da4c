// Files that could run as a program reach the system's open only when the user says so.
import type { TranslationKey } from "../../../foundation/i18n/i18nContext";
import type { MessageParams } from "../../../foundation/i18n/interpolate";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import { canRunAsProgram } from "../fileKinds/programFiles";
import { type FileToOpen, openProjectFile, openWithSystem } from "../fileTabs/openFile";
import type { PaneWriter } from "../paneWriter";
import { nameInText } from "../../../foundation/i18n/nameInText";

/** Asks first about a file that could run; any other file may go to the system at once. */
export function mayOpenWithSystem(t: (key: TranslationKey, params?: MessageParams) => string, file: FileToOpen): boolean {
  return !canRunAsProgram(file.path) || window.confirm(t("preview.confirmOpenProgram", { name: nameInText(file.name) }));
}

/** An explorer click on a file: a tab beside the explorer, or the system's application for the kinds the
 * pane cannot show, after asking about one that could run. */
export async function openExplorerFile(writer: PaneWriter, file: FileToOpen): Promise<void> {
  const { project, storeKey } = writer;
  if (!project || !storeKey) return;
  const kind = classifyResourcePath(file.path);
  if (kind !== "office" && kind !== "unknown") return openProjectFile(writer, file, false);
  if (mayOpenWithSystem(writer.t, file)) await openWithSystem(writer, project, file, "project", true);
}
