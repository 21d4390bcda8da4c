// Project paths ("/"-separated, relative) compared and moved by whole segments, so that "docs2" is never
// taken for something inside "docs".

/** The path is the folder itself or lies somewhere inside it. */
export function isSameOrInside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

/** The path with its leading `from` replaced by `to`, or unchanged when it is not at or inside `from`. */
export function replacePathPrefix(path: string, from: string, to: string): string {
  return isSameOrInside(path, from) ? `${to}${path.slice(from.length)}` : path;
}
