import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

/** Adds the application's icons to the build from the repository's icons/ folder: the 512 × 512 bitmap
 * among the hashed assets and the vector drawing, sized 32 × 32, at the root under a fixed name. */
export function applicationIcons(iconsFolder: string): Plugin {
  return {
    name: "quillmere-application-icons",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", name: "icon.png", source: readFileSync(`${iconsFolder}/512x512.png`) });
      const drawing = readFileSync(`${iconsFolder}/quillmere-icon.svg`, "utf8");
      this.emitFile({
        type: "asset",
        fileName: "quillmere-web-icon.svg",
        source: drawing.replace("<svg ", '<svg width="32" height="32" '),
      });
    },
  };
}
