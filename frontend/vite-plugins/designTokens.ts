import type { Plugin } from "vite";
import { renderTokenSheet } from "../src/foundation/appearance/tokenSheet.ts";

const moduleId = "virtual:design-tokens.css";
// The "\0" prefix marks the module as virtual; the ".css" suffix sends it through the CSS pipeline.
const resolvedId = `\0${moduleId}`;

/** Serves the token layer generated from the palette tables as a style sheet module, so the tables stay
 * the only copy of the values. */
export function designTokens(): Plugin {
  return {
    name: "quillmere-design-tokens",
    resolveId: (id) => (id === moduleId ? resolvedId : undefined),
    load: (id) => (id === resolvedId ? renderTokenSheet() : undefined),
  };
}
