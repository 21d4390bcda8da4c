/** The shell's label of a preview: "preview-" and two lowercase hex digits per UTF-8 byte of the key, so
 * that any key (any script, any punctuation) gives a distinct label the shell accepts. */
export function previewWebviewLabel(previewKey: string): string {
  let hex = "";
  for (const byte of new TextEncoder().encode(previewKey)) hex += byte.toString(16).padStart(2, "0");
  return `preview-${hex}`;
}
