// The places a path quoted in the chat may name, in the order they are tried.
import { relativeToRoot } from "./pathSegments";

/** A drive path ("C:\", "c:/"), a root path ("/") or a home path ("~/", "~\"). */
export function isAbsolutePath(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path) || path.startsWith("/") || path.startsWith("~/") || path.startsWith("~\\");
}

/** `relative` under `root`, written with the root's own separator. */
export function joinRootPath(root: string, relative: string): string {
  const separator = root.includes("\\") ? "\\" : "/";
  const base = root.replace(/[\\/]+$/, "");
  const rest = relative.replaceAll("/", separator).replace(/^[\\/]+/, "");
  return rest === "" ? base : `${base}${separator}${rest}`;
}

/** The candidates for a referenced path, without repeats or empty entries: the path relative to the project
 * root when it lies under it, the text as written, with "/" separators, under the root when relative, and
 * without its leading separators. */
export function resolvePreviewPathCandidates(text: string, root: string | null): string[] {
  const candidates: string[] = [];
  const add = (candidate: string) => {
    if (candidate !== "" && !candidates.includes(candidate)) candidates.push(candidate);
  };
  const trimmed = text.trim();
  const relative = root ? relativeToRoot(root, trimmed) : null;
  if (relative !== null) add(relative);
  add(trimmed);
  add(trimmed.replaceAll("\\", "/"));
  if (root && relative === null && !isAbsolutePath(trimmed)) add(joinRootPath(root, trimmed));
  if (trimmed.startsWith("/") || trimmed.startsWith("\\")) add(trimmed.replace(/^[\\/]+/, ""));
  return candidates;
}
