// Opening a project or local file: a tab for the kinds the pane can show, the system's application for the
// rest, and the file manager for files the system could run.
import { errorMessage } from "../../../foundation/errorMessage";
import { ApiError, type Project, RuntimeClient } from "../../../foundation/runtime";
import { classifyResourcePath } from "../fileKinds/classifyResourcePath";
import { canRunAsProgram, fileNameOf } from "../fileKinds/programFiles";
import type { PaneWriter } from "../paneWriter";
import { resourceTabId, type ResourceStore } from "../store/resourceStore";
import { nameInText } from "../../../foundation/i18n/nameInText";

export interface FileToOpen {
  path: string;
  name: string;
}

/** The tab of `id` added unless it exists, made active with editing off, the explorer hidden when asked. */
export function withFileTab(store: ResourceStore, tab: { id: string; path: string; name: string; source: "project" | "local" }, hideExplorer: boolean): ResourceStore {
  const exists = store.tabs.some((candidate) => candidate.id === tab.id);
  return {
    ...store,
    tabs: exists ? store.tabs : [...store.tabs, { ...tab, kind: "file" }],
    activeId: tab.id,
    editing: false,
    explorerVisible: hideExplorer ? false : store.explorerVisible,
  };
}

/** The folder holding a path, written as given. */
function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut <= 0 ? path.slice(0, cut + 1) || path : path.slice(0, cut);
}

/** The runtime's refusal to hand a file that could run to the system. */
const programRefusedCode = "program_file";

/** Shows a file that could run in the file manager instead, and says why. */
async function revealProgram(writer: PaneWriter, project: Project, file: FileToOpen, source: "project" | "local"): Promise<void> {
  try {
    if (source === "project") await RuntimeClient.revealResource(project.id, file.path);
    else await RuntimeClient.openLocalPathExternally(parentFolder(file.path));
    writer.onNotice(writer.t("preview.revealedProgram", { name: nameInText(file.name || fileNameOf(file.path)) }));
  } catch (failure) {
    writer.onNotice(errorMessage(failure));
  }
}

/** Hands a file to the system. One that could run is revealed instead: at once when its type says so
 * (unless the user confirmed opening it), and whenever the runtime refuses it. */
export async function openWithSystem(writer: PaneWriter, project: Project, file: FileToOpen, source: "project" | "local", confirmed = false): Promise<void> {
  if (!confirmed && canRunAsProgram(file.path)) return revealProgram(writer, project, file, source);
  try {
    if (source === "project") await RuntimeClient.openResourceExternally(project.id, file.path);
    else await RuntimeClient.openLocalPathExternally(file.path);
  } catch (failure) {
    if (failure instanceof ApiError && failure.code === programRefusedCode) return revealProgram(writer, project, file, source);
    writer.onNotice(errorMessage(failure));
  }
}

async function openFile(writer: PaneWriter, file: FileToOpen, source: "project" | "local", hideExplorer: boolean): Promise<void> {
  const { project, storeKey } = writer;
  if (!project || !storeKey) return;
  const kind = classifyResourcePath(file.path);
  if (kind === "office" || kind === "unknown") {
    await openWithSystem(writer, project, file, source);
    return;
  }
  const tab = { id: resourceTabId(source, file.path), path: file.path, name: file.name, source };
  writer.updateStore(storeKey, project.id, (store) => withFileTab(store, tab, hideExplorer));
}

/** An explorer entry or a resolved reference of the project. */
export function openProjectFile(writer: PaneWriter, file: FileToOpen, hideExplorer: boolean): Promise<void> {
  return openFile(writer, file, "project", hideExplorer);
}

/** A file outside the project, by its absolute path. */
export function openLocalFile(writer: PaneWriter, file: FileToOpen, hideExplorer: boolean): Promise<void> {
  return openFile(writer, file, "local", hideExplorer);
}
