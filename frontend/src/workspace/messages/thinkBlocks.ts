// Cleaning a model's answer of its reasoning blocks and the blank lines that lead it.

/** The shortest text from an opening think or thinking tag to a closing tag of either name. */
export const thinkBlockPattern = /<(?:think|thinking)(?:\s[^>]*)?>[\s\S]*?<\/(?:think|thinking)\s*>/gi;

export function stripThinkBlocks(text: string): string {
  return text.replace(thinkBlockPattern, "").trim();
}

export function stripLeadingBlankLines(text: string): string {
  return text.replace(/^(?:[ \t]*\r?\n)+/, "");
}

export const cleanAnswerText = (text: string) => stripLeadingBlankLines(stripThinkBlocks(text));
