// What the reference detector counts as a file, and which slash-separated words are never paths.

/** File extensions that make a token a path (compared in lower case). */
export const referenceExtensions: ReadonlySet<string> = new Set([
  "aac", "avi", "bmp", "c", "cfg", "conf", "cpp", "css", "csv", "doc", "docx", "env", "flac", "gif", "gitignore",
  "go", "h", "hpp", "htm", "html", "ico", "ini", "java", "jpeg", "jpg", "js", "json", "jsx", "log", "m4a", "md",
  "mdx", "mkv", "mov", "mp3", "mp4", "odp", "ods", "odt", "ogg", "pdf", "png", "ppt", "pptx", "ps1", "py", "rs",
  "scss", "sh", "sql", "svg", "toml", "ts", "tsx", "txt", "wav", "webm", "webp", "xls", "xlsx", "xml", "yaml",
  "yml",
]);

/** First segments that make a path starting with "/" absolute (compared in lower case). */
export const referenceRootNames: ReadonlySet<string> = new Set([
  "applications", "bin", "data", "dev", "etc", "home", "library", "mnt", "opt", "private", "proc", "root", "sbin",
  "tmp", "usr", "users", "var", "volumes",
]);

/** First segments of git references ("origin/main"), never paths. */
export const gitReferenceWords: ReadonlySet<string> = new Set(["origin", "heads", "remotes", "refs", "upstream"]);

/** Slash-separated word pairs of ordinary prose (compared in lower case). */
export const referenceWordPairs: ReadonlySet<string> = new Set([
  "a/b", "and/or", "c/o", "either/or", "he/she", "her/his", "him/her", "his/her", "i/o", "in/out", "input/output",
  "left/right", "max/min", "min/max", "n/a", "on/off", "output/input", "pass/fail", "plus/minus", "r/w", "read/write",
  "s/t", "she/he", "start/end", "tcp/ip", "true/false", "up/down", "w/o", "w/r", "write/read", "y/n", "yes/no",
  "上/下", "前/后", "成功/失败", "是/否", "文件/目录", "开/关", "开始/结束", "左/右", "保留/删除", "男/女", "输入/输出", "读/写",
]);
