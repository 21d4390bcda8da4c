// The request bodies built from the page: a server write, an npm install, an import document and the
// entry of a JSON save.
import type { McpNpmGlobalInstall, McpScope, McpServerWrite } from "../../../foundation/runtime";
import type { McpFormFields } from "../mcpPageState";
import { envRowsMap, keyValueMap, McpInputError, textLines } from "./conversions";
import { nameInText } from "../../../foundation/i18n/nameInText";

/** Where the write goes: the scope tab, the project on the project tab, and whether it replaces a selection. */
export interface WriteTarget {
  scope: McpScope;
  projectId: string | null;
  editing: boolean;
}

/** What the runtime stores as the command of a global npm server until its install resolves the executable. */
export const npmGlobalPendingCommand = "npm-global-pending";

export const installsNpmGlobal = (form: McpFormFields, editing: boolean) =>
  !editing && form.transport === "stdio" && form.launchMode === "npm_global";

/** The body of a save; the key order is the one the runtime documents. */
export function buildServerWrite(form: McpFormFields, target: WriteTarget): McpServerWrite {
  const stdio = form.transport === "stdio";
  const env = envRowsMap(form.envRows);
  const headers = stdio ? {} : keyValueMap(form.headersText);
  return {
    scope: target.scope,
    server_id: form.serverId.trim(),
    ...(target.scope === "project" && target.projectId ? { project_id: target.projectId } : {}),
    transport: form.transport,
    ...(stdio ? { command: installsNpmGlobal(form, target.editing) ? npmGlobalPendingCommand : form.command.trim() } : {}),
    args: stdio ? textLines(form.args) : [],
    ...(stdio ? {} : { url: form.url.trim() }),
    env,
    headers,
    enabled: form.enabled,
    trusted: form.trusted,
    reuse_scope: stdio ? form.reuseScope : "conversation",
    tool_allowlist: textLines(form.allowlistText),
    tool_denylist: textLines(form.denylistText),
    replace: target.editing,
    replace_env: target.editing,
    replace_headers: target.editing && !stdio,
  };
}

/** The install request of a new global npm server; the executable only when one was typed. */
export function buildNpmInstall(form: McpFormFields, server: McpServerWrite): McpNpmGlobalInstall {
  const command = form.command.trim();
  return { package_name: form.npmPackage.trim(), ...(command ? { command } : {}), server };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function parsed(text: string, invalid: McpInputError): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw invalid;
  }
}

/** The import text as the document to send; what it holds is for the runtime to judge. */
export function importDocument(text: string): Record<string, unknown> {
  const value = parsed(text, new McpInputError("mcp.invalidImportJson"));
  if (!isObject(value)) throw new McpInputError("mcp.invalidImportDocument");
  return value;
}

/**
 * The configuration a JSON save sends: the object itself, or from a whole document (one with its own
 * `mcpServers`) the entry of the selected server.
 */
export function jsonSaveEntry(text: string, serverId: string): Record<string, unknown> {
  const value = parsed(text, new McpInputError("mcp.invalidJson"));
  if (!isObject(value)) throw new McpInputError("mcp.invalidServerJson");
  if (!Object.hasOwn(value, "mcpServers")) return value;
  const servers = value.mcpServers;
  if (!isObject(servers)) throw new McpInputError("mcp.invalidImportDocument");
  const entry = Object.hasOwn(servers, serverId) ? servers[serverId] : undefined;
  if (!isObject(entry)) throw new McpInputError("mcp.serverJsonEntryMissing", { server: nameInText(serverId) });
  return entry;
}

export interface McpImportTemplate {
  id: "stdio" | "sse" | "streamable-http";
  label: string;
  title: "mcp.templateLocalCommand" | "mcp.templateRemoteSse" | "mcp.templateRemoteMcp";
  document: Record<string, unknown>;
}

export const mcpImportTemplates: readonly McpImportTemplate[] = [
  {
    id: "stdio",
    label: "stdio",
    title: "mcp.templateLocalCommand",
    document: {
      mcpServers: {
        "local-server": {
          type: "stdio",
          command: "npx",
          args: ["-y", "@modelcontextprotocol/server-filesystem", "C:/workspace"],
          env: {},
        },
      },
    },
  },
  {
    id: "sse",
    label: "SSE",
    title: "mcp.templateRemoteSse",
    document: {
      mcpServers: {
        "remote-sse": { type: "sse", url: "https://mcp.example.com/sse", headers: { Authorization: "Bearer <token>" } },
      },
    },
  },
  {
    id: "streamable-http",
    label: "Streamable HTTP",
    title: "mcp.templateRemoteMcp",
    document: {
      mcpServers: {
        "remote-mcp": { type: "streamable_http", url: "https://mcp.example.com/mcp", headers: { Authorization: "Bearer <token>" } },
      },
    },
  },
];

/** A template as the import text shows it. */
export const templateText = (template: McpImportTemplate) => JSON.stringify(template.document, null, 2);
