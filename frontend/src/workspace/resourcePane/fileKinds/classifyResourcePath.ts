// What kind of file a path names, decided by its extension alone, as every view of the resource pane
// needs it before (or without) reading the file.

export type ResourceFileKind = "markdown" | "html" | "image" | "audio" | "video" | "pdf" | "office" | "text" | "unknown";

const kindsByExtension: ReadonlyMap<string, ResourceFileKind> = new Map(
  (
    [
      ["markdown", ["md", "mdx"]],
      ["html", ["html", "htm"]],
      ["image", ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico"]],
      ["audio", ["mp3", "wav", "ogg", "m4a", "flac", "aac"]],
      ["video", ["mp4", "webm", "mov", "mkv", "avi"]],
      ["pdf", ["pdf"]],
      ["office", ["doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp"]],
      [
        "text",
        [
          "txt", "py", "ts", "tsx", "js", "jsx", "json", "yaml", "yml", "toml", "ini", "cfg", "conf", "css", "scss", "xml",
          "csv", "sql", "sh", "ps1", "rs", "go", "java", "c", "h", "cpp", "hpp", "log", "env", "gitignore",
        ],
      ],
    ] as const
  ).flatMap(([kind, extensions]) => extensions.map((extension) => [extension, kind] as const)),
);

/** The lower-case text after the last "." of the whole path, or the whole lower-cased path without one.
 * A "." in a folder name therefore counts when the file name has none ("docs.v2/README" gives "v2/readme"). */
export function resourceFileExtension(path: string): string {
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  return dot < 0 ? lower : lower.slice(dot + 1);
}

export function classifyResourcePath(path: string): ResourceFileKind {
  return kindsByExtension.get(resourceFileExtension(path)) ?? "unknown";
}
