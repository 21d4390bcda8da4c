import { Eye, EyeOff, Plus, Trash2 } from "lucide-react";
import { type Dispatch, useId } from "react";
import { Button } from "../../foundation/controls/Button";
import { IconButton } from "../../foundation/controls/IconButton";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { McpReuseScope, McpTransport } from "../../foundation/runtime";
import { SettingsField } from "../shared/SettingsField";
import type { LaunchMode, McpFormFields, McpPageAction } from "./mcpPageState";

export interface McpServerFormProps {
  editing: boolean;
  form: McpFormFields;
  dispatch: Dispatch<McpPageAction>;
  canRevealSensitive: boolean;
  valuesRevealed: boolean;
  valuesLoading: boolean;
  valuesDirty: boolean;
  onReveal(): void;
}

const transports: McpTransport[] = ["stdio", "sse", "streamable_http"];
/** The runtime's limit on a server id's length. */
export const MAX_SERVER_ID_LENGTH = 100;
// Browsers compile an input's pattern with the v flag, under which a bare "-" in a class is a syntax error
// and the whole pattern is ignored.
const serverIdPattern = String.raw`[A-Za-z0-9][A-Za-z0-9._\-]{0,${MAX_SERVER_ID_LENGTH - 1}}`;

function RevealButton({ dirtyTitle, ...props }: Pick<McpServerFormProps, "valuesRevealed" | "valuesLoading" | "valuesDirty" | "onReveal"> & { dirtyTitle: string }) {
  const { t } = useI18n();
  const title = props.valuesDirty ? dirtyTitle : props.valuesRevealed ? t("common.hide") : t("common.show");
  const Icon = props.valuesRevealed ? EyeOff : Eye;
  return (
    <IconButton className="mcp-inline-icon" label={title} icon={Icon} size={15} disabled={props.valuesLoading || props.valuesDirty} onClick={props.onReveal} />
  );
}

/** The fields of one server, for a new one or the selected one. */
export function McpServerForm(props: McpServerFormProps) {
  const { t } = useI18n();
  const id = useId();
  const { editing, form, dispatch } = props;
  const set = (fields: Partial<Omit<McpFormFields, "envRows" | "launchMode">>) => dispatch({ type: "field", fields });
  const stdio = form.transport === "stdio";
  const npmGlobal = !editing && form.launchMode === "npm_global";
  const field = (name: string) => `${id}-${name}`;
  const reveal = props.canRevealSensitive;

  return (
    <div className="mcp-server-form">
      <SettingsField label={t("mcp.serverId")}>
        {(control) => (
        <input
          className="qm-field"
          {...control}
          required
          pattern={serverIdPattern}
          maxLength={MAX_SERVER_ID_LENGTH}
          placeholder="filesystem"
          disabled={editing}
          value={form.serverId}
          onChange={(event) => set({ serverId: event.target.value })}
        />
        )}
      </SettingsField>
      <SettingsField label={t("mcp.transport")}>
        {(control) => (
        <select {...control} value={form.transport} onChange={(event) => set({ transport: event.target.value as McpTransport })}>
          {transports.map((transport) => (
            <option key={transport} value={transport}>
              {transport}
            </option>
          ))}
        </select>
        )}
      </SettingsField>
      {stdio ? (
        <>
          {!editing && (
            <SettingsField label={t("mcp.commandSource")}>
              {(control) => (
              <select {...control} value={form.launchMode} onChange={(event) => dispatch({ type: "launchMode", mode: event.target.value as LaunchMode })}>
                <option value="npx">{t("mcp.npxDemand")}</option>
                <option value="npm_global">{t("mcp.npmGlobal")}</option>
                <option value="custom">{t("mcp.customCommand")}</option>
              </select>
              )}
            </SettingsField>
          )}
          {npmGlobal ? (
            <>
              <SettingsField label={t("mcp.npmPackage")} hint={t("mcp.npmPackageHint")}>
                {(control) => (
                <input
                  className="qm-field"
                  {...control}
                  required
                  placeholder="@modelcontextprotocol/server-filesystem"
                  value={form.npmPackage}
                  onChange={(event) => set({ npmPackage: event.target.value })}
                />
                )}
              </SettingsField>
              <SettingsField label={t("mcp.executableCommand")} hint={t("mcp.executableHint")}>
                {(control) => (
                <input className="qm-field" {...control} placeholder={t("mcp.detectExecutable")} value={form.command} onChange={(event) => set({ command: event.target.value })} />
                )}
              </SettingsField>
            </>
          ) : (
            <SettingsField label={t("mcp.command")}>
              {(control) => (
              <input
                className="qm-field"
                {...control}
                required
                placeholder={form.launchMode === "npx" ? "npx" : "mcp-server-filesystem"}
                value={form.command}
                onChange={(event) => set({ command: event.target.value })}
              />
              )}
            </SettingsField>
          )}
          <SettingsField label={t("mcp.arguments")}>
            {(control) => (
            <textarea
              {...control}
              rows={3}
              spellCheck={false}
              placeholder={form.launchMode === "npx" ? "-y\n@modelcontextprotocol/server-filesystem\nC:\\workspace" : "C:\\workspace"}
              value={form.args}
              onChange={(event) => set({ args: event.target.value })}
            />
            )}
          </SettingsField>
          <SettingsField label={t("mcp.reuseScope")} hint={t("mcp.reuseScopeHint")}>
            {(control) => (
            <select {...control} value={form.reuseScope} onChange={(event) => set({ reuseScope: event.target.value as McpReuseScope })}>
              <option value="conversation">{t("mcp.reuseScopeConversation")}</option>
              <option value="project">{t("mcp.reuseScopeProject")}</option>
            </select>
            )}
          </SettingsField>
        </>
      ) : (
        <SettingsField label={t("mcp.serverUrl")}>
          {(control) => (
          <input className="qm-field" {...control} type="url" required placeholder="https://mcp.example.com/mcp" value={form.url} onChange={(event) => set({ url: event.target.value })} />
          )}
        </SettingsField>
      )}
      <div className="mcp-mapping-field" role="group" aria-labelledby="mcp-environment-label">
        <div className="mcp-mapping-title">
          <span id="mcp-environment-label">{t("mcp.environment")}</span>
          {reveal && <RevealButton {...props} dirtyTitle={t("mcp.saveEnvironmentFirst")} />}
        </div>
        <div className="mcp-mapping-head" aria-hidden>
          <span>{t("mcp.environmentVariableName")}</span>
          <span>{t("mcp.environmentVariableValue")}</span>
        </div>
        {form.envRows.map((row) => (
          <div className="mcp-mapping-row" key={row.id}>
            <input
              aria-label={t("mcp.environmentVariableName")}
              placeholder={t("mcp.environmentVariableNamePlaceholder")}
              disabled={props.valuesLoading}
              value={row.key}
              onChange={(event) => dispatch({ type: "envRow", id: row.id, change: { key: event.target.value } })}
            />
            <input
              aria-label={t("mcp.environmentVariableValue")}
              placeholder={t("mcp.environmentVariableValuePlaceholder")}
              disabled={props.valuesLoading}
              value={row.value}
              onChange={(event) => dispatch({ type: "envRow", id: row.id, change: { value: event.target.value } })}
            />
            <IconButton className="mcp-inline-icon" label={t("mcp.removeEnvironmentVariable")} icon={Trash2} size={15} disabled={props.valuesLoading} onClick={() => dispatch({ type: "removeEnvRow", id: row.id })} />
          </div>
        ))}
        <Button className="mcp-add-mapping mcp-text-button" disabled={props.valuesLoading} onClick={() => dispatch({ type: "addEnvRow" })}>
          <Plus aria-hidden size={14} />
          {t("mcp.addEnvironmentVariable")}
        </Button>
        <small>{t("mcp.environmentValueHint")}</small>
      </div>
      {!stdio && (
        <div className="mcp-field qm-form-row">
          <div className="mcp-mapping-title">
            <label htmlFor={field("headers")}>{t("mcp.headers")}</label>
            {reveal && <RevealButton {...props} dirtyTitle={t("mcp.saveHeadersFirst")} />}
          </div>
          <textarea
            id={field("headers")}
            rows={3}
            spellCheck={false}
            placeholder="Authorization=Bearer your-token"
            disabled={props.valuesLoading}
            value={form.headersText}
            onChange={(event) => set({ headersText: event.target.value })}
          />
          <small>{t("mcp.headersHint")}</small>
        </div>
      )}
      <label className="mcp-check">
        <input type="checkbox" checked={form.enabled} onChange={(event) => set({ enabled: event.target.checked })} />
        {t("mcp.enabledFuture")}
      </label>
      <label className="mcp-check">
        <input type="checkbox" checked={form.trusted} onChange={(event) => set({ trusted: event.target.checked })} />
        {t("mcp.trustedConnect")}
      </label>
      <div className="mcp-list-fields">
        <SettingsField label={t("mcp.allowlist")}>
          {(control) => (
          <textarea {...control} rows={3} spellCheck={false} placeholder="read_file" value={form.allowlistText} onChange={(event) => set({ allowlistText: event.target.value })} />
          )}
        </SettingsField>
        <SettingsField label={t("mcp.denylist")}>
          {(control) => (
          <textarea {...control} rows={3} spellCheck={false} placeholder="delete_file" value={form.denylistText} onChange={(event) => set({ denylistText: event.target.value })} />
          )}
        </SettingsField>
      </div>
    </div>
  );
}
