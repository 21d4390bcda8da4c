// Files the system may run rather than show when asked to open them. Paths that come from chat text are
// never handed to the system's open for these: the file is shown in the file manager instead.
import { resourceFileExtension } from "./classifyResourcePath";

const programExtensions: ReadonlySet<string> = new Set([
  "exe", "com", "bat", "cmd", "msi", "msp", "mst", "msc", "scr", "pif", "cpl", "lnk", "url", "hta",
  "vb", "vbs", "vbe", "js", "jse", "ws", "wsf", "wsh", "wsc", "ps1", "psm1", "psd1", "reg", "inf", "scf", "chm", "jar",
  "appx", "appxbundle", "msix", "msixbundle", "appinstaller", "application", "appref-ms", "gadget",
  "sh", "bash", "zsh", "ksh", "csh", "fish", "command", "tool", "run", "bin", "appimage", "desktop", "deb", "rpm",
  "flatpakref", "snap", "py", "pyw", "pl", "rb", "php", "lua", "tcl", "app", "pkg", "dmg", "scpt",
]);

/** The file name: the text after the last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** Whether opening the file with the system could run it. A name without any "." (Makefile) never counts,
 * even when a folder name carries a "." or the whole name equals a listed extension. */
export function canRunAsProgram(path: string): boolean {
  return fileNameOf(path).includes(".") && programExtensions.has(resourceFileExtension(path));
}
