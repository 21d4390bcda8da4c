// The text by which the runtime names an IM endpoint. Bindings, discovered endpoints and deliveries are
// matched by comparing these texts, so they must come out exactly as the runtime writes them: JSON strings
// that also escape every UTF-16 code unit from U+007F up, which JSON.stringify leaves as they are.
import type { ImEndpoint } from "../../foundation/runtime";

const shortEscapes: Readonly<Record<string, string>> = {
  '"': '\\"',
  "\\": "\\\\",
  "\b": "\\b",
  "\f": "\\f",
  "\n": "\\n",
  "\r": "\\r",
  "\t": "\\t",
};

function jsonString(text: string): string {
  let quoted = '"';
  for (let index = 0; index < text.length; index += 1) {
    const character = text[index]!;
    const code = text.charCodeAt(index);
    quoted += shortEscapes[character] ?? (code < 0x20 || code >= 0x7f ? `\\u${code.toString(16).padStart(4, "0")}` : character);
  }
  return `${quoted}"`;
}

export function imEndpointKey(endpoint: Pick<ImEndpoint, "provider" | "channel_id" | "subject_type" | "subject_id">): string {
  return `[${[endpoint.provider, endpoint.channel_id, endpoint.subject_type, endpoint.subject_id].map(jsonString).join(",")}]`;
}
