// Which texts the pane lets the user edit: by the file's kind, and by the encoding the runtime can write back.
import type { ResourceFileKind } from "../fileKinds/classifyResourcePath";

const editableKinds: ReadonlySet<ResourceFileKind> = new Set(["markdown", "html", "text"]);
const editableEncodings: ReadonlySet<string> = new Set(["", "utf-8", "utf-8-sig", "gbk", "gb18030", "utf-16"]);

export function isEditableKind(kind: ResourceFileKind): boolean {
  return editableKinds.has(kind);
}

/** No encoding (not loaded, loading or failed) counts as editable. */
export function isEditableEncoding(encoding: string | null | undefined): boolean {
  return editableEncodings.has(encoding ?? "");
}
