// Paths in chat references, written with "/" or "\" separators, compared by their segments.

/** Every "\" read as "/", empty segments (also from trailing separators) dropped. */
export function pathSegments(path: string): string[] {
  return path.replaceAll("\\", "/").split("/").filter((segment) => segment !== "");
}

/** `path` relative to `root` ("." for the root itself), comparing the root's segments without regard to
 * letter case; none when `path` does not lie under `root` or the root is empty. */
export function relativeToRoot(root: string, path: string): string | null {
  const rootSegments = pathSegments(root);
  const segments = pathSegments(path);
  if (rootSegments.length === 0 || segments.length < rootSegments.length) return null;
  if (rootSegments.some((segment, index) => segment.toLowerCase() !== segments[index]!.toLowerCase())) return null;
  const rest = segments.slice(rootSegments.length);
  return rest.length === 0 ? "." : rest.join("/");
}

/** Whether a reference names the project folder itself. */
export function isProjectRootReference(reference: string, root: string): boolean {
  const trimmed = reference.trim();
  return trimmed === "." || relativeToRoot(root, trimmed) === ".";
}
