// Choosers that open the shell's native dialog; outside the shell the runtime shows its own.
import { PRODUCT_CONFIG } from "../../productConfig";
import type { OpenDialogOptions } from "../../shellOpenDialog";
import { isObject } from "../records/check";
import {
  type ProjectFolderResponse,
  readOpenProjectResponse,
  readProjectFolderResponse,
} from "../records/projects";
import { bodilessRequest, jsonRequest } from "../requestParts";
import type { RuntimeTransport } from "../transport";

/** The chosen path, or null when the dialog was dismissed or answered anything but one path. */
async function openDialog(options: OpenDialogOptions): Promise<string | null> {
  const { open } = await import("../../shellOpenDialog");
  const answer = await open(options);
  return typeof answer === "string" && answer !== "" ? answer : null;
}

const readChosenPath = (value: unknown): string | null =>
  isObject(value) && typeof value.path === "string" ? value.path : null;

export function dialogOperations(transport: RuntimeTransport) {
  const { runtimeRequest, connection } = transport;
  return {
    async chooseProjectFolder(): Promise<ProjectFolderResponse> {
      if (!connection.isInShell()) {
        return runtimeRequest("/projects/choose-folder", bodilessRequest("POST"), { reader: readProjectFolderResponse });
      }
      const path = await openDialog({
        directory: true,
        multiple: false,
        title: `Select ${PRODUCT_CONFIG.productName} project folder`,
      });
      if (path === null) return { cancelled: true };
      const opened = await runtimeRequest("/projects/open", jsonRequest("POST", { path }), {
        reader: readOpenProjectResponse,
      });
      return { cancelled: false, ...opened };
    },

    /** Used for skill and agent folders alike. */
    async chooseSkillDirectory(): Promise<string | null> {
      if (!connection.isInShell()) {
        return runtimeRequest("/skills/choose-directory", bodilessRequest("POST"), { reader: readChosenPath });
      }
      return openDialog({ directory: true, multiple: false, title: "Select Skill directory" });
    },

    async chooseMcpFile(): Promise<string | null> {
      if (!connection.isInShell()) {
        return runtimeRequest("/mcp/choose-file", bodilessRequest("POST"), { reader: readChosenPath });
      }
      return openDialog({
        directory: false,
        multiple: false,
        title: "Select MCP JSON configuration",
        filters: [{ name: "JSON files", extensions: ["json"] }],
      });
    },
  };
}
