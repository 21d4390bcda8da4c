import { FilePenLine, FileInput, FolderOpen, Grid2x2Plus, Plus, RefreshCw, Save, Trash2, Wifi } from "lucide-react";
import type { FormEvent } from "react";
import { Button } from "../../foundation/controls/Button";
import { IconButton } from "../../foundation/controls/IconButton";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { McpServer, Project } from "../../foundation/runtime";
import { type DeleteConfirmation, useDeleteConfirmation } from "../shared/DeleteConfirmation";
import { FormError } from "../shared/FormError";
import { catalogTabLabel } from "./catalog/discoveryText";
import { McpDiscoveryPanel } from "./catalog/McpDiscoveryPanel";
import { McpConnectionsPanel } from "./connections/McpConnectionsPanel";
import { McpJsonEditor } from "./McpJsonEditor";
import { McpServerForm } from "./McpServerForm";
import { type EditTab, sameKey, keyOf, shownServers, storedValuesLoaded } from "./mcpPageState";
import { mcpImportTemplates, templateText } from "./serverWrite/builders";
import { type McpPage, useMcpPage } from "./useMcpPage";
import "./mcp.css";
import { nameInText } from "../../foundation/i18n/nameInText";

export interface McpSettingsPageProps {
  project: Project | null;
  /** Always set by the settings frame: the global scope is offered, and first. */
  canManageGlobal: boolean;
}

const importPlaceholder = '{\n  "mcpServers": {}\n}';

interface TabsProps<T extends string> {
  label: string;
  tabs: readonly { id: T; label: string }[];
  current: T;
  onChoose(tab: T): void;
}

function Tabs<T extends string>({ label, tabs, current, onChoose }: TabsProps<T>) {
  return (
    <div className="mcp-source-tabs" role="tablist" aria-label={label}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          className={tab.id === current ? "qm-tab selected" : "qm-tab"}
          aria-selected={tab.id === current}
          onClick={() => onChoose(tab.id)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}

/** The MCP servers of the global scope and of the open project: list, add, import, edit and inspect. */
export function McpSettingsPage({ project }: McpSettingsPageProps) {
  const { t } = useI18n();
  const page = useMcpPage(project);
  const deletion = useDeleteConfirmation<McpServer>();
  const { state, selected, actions } = page;
  const projectLabel = t("mcp.project", { name: project?.display_name || t("mcp.currentProject") });
  const target = state.scope === "project" ? projectLabel : t("mcp.global");
  const servers = shownServers(state);

  return (
    <section className="settings-page mcp-settings-page">
      <header className="settings-page-header mcp-settings-header">
        <div>
          <span className="eyebrow">{t("mcp.agentExtensions")}</span>
          <h1>{t("mcp.servers")}</h1>
          <p>{t("mcp.description")}</p>
        </div>
        <IconButton className="mcp-icon-button" variant="outlined" label={t("mcp.refreshCatalog")} icon={RefreshCw} size={16} disabled={state.listLoading} onClick={() => void actions.loadList()} />
      </header>
      <div className="mcp-scope-tabs" role="tablist" aria-label={t("mcp.scope")}>
        {(
          [
            ["global", t("mcp.global")],
            ["project", projectLabel],
          ] as const
        ).map(([scope, label]) => (
          <button
            key={scope}
            type="button"
            role="tab"
            className={state.scope === scope ? "qm-tab selected" : "qm-tab"}
            aria-selected={state.scope === scope}
            onClick={() => actions.chooseScope(scope)}
          >
            {label}
          </button>
        ))}
      </div>
      <FormError message={state.error} />
      <div className="mcp-settings-layout qm-card">
        <section className="mcp-catalog qm-side-list" aria-labelledby="mcp-catalog-title">
          <div className="mcp-catalog-heading">
            <div>
              <h2 id="mcp-catalog-title">
                {state.scope === "project"
                  ? t("mcp.projectServers", { suffix: `: ${project?.display_name ?? ""}` })
                  : t("mcp.globalServers")}
              </h2>
              <span>{state.listLoading ? t("common.loading") : t("mcp.configured", { count: servers.length })}</span>
            </div>
            <IconButton className="mcp-catalog-add" variant="outlined" label={t("mcp.addServer")} icon={Plus} size={15} onClick={actions.reset} />
          </div>
          <div className="mcp-list">
            {!state.listLoading && servers.length === 0 ? (
              <p className="mcp-empty">{t("mcp.empty")}</p>
            ) : (
              servers.map((server) => (
                <button
                  key={`${server.scope}/${server.server_id}`}
                  type="button"
                  className={sameKey(state.selection, keyOf(server)) ? "mcp-list-item qm-list-row selected" : "mcp-list-item qm-list-row"}
                  onClick={() => actions.select(server)}
                >
                  <span className="mcp-list-name">
                    <Grid2x2Plus aria-hidden size={15} />
                    {server.server_id}
                  </span>
                  <span className="mcp-list-meta">
                    <span>{server.transport || t("mcp.invalid")}</span>
                    <span>{server.source}</span>
                    {server.enabled && <span className="mcp-enabled">{t("common.enabled")}</span>}
                    {server.trusted && <span className="mcp-trusted">{t("mcp.trusted")}</span>}
                  </span>
                </button>
              ))
            )}
          </div>
        </section>
        <section className="mcp-detail">{selected ? <EditView page={page} deletion={deletion} /> : <AddView page={page} target={target} />}</section>
      </div>
      {deletion.dialog(
        { eyebrow: t("mcp.servers"), title: (server) => t("mcp.deleteTitle", { name: nameInText(server.server_id) }), description: t("mcp.deleteDescription") },
        actions.remove,
      )}
    </section>
  );
}

function EditView({ page, deletion }: { page: McpPage; deletion: DeleteConfirmation<McpServer> }) {
  const { t } = useI18n();
  const { state, selected, actions } = page;
  const record = selected!;
  const unsaved = state.formDirty || state.jsonDirty;
  const canProbe = !state.probing && record.status === "ready";
  const tabs: { id: EditTab; label: string }[] = [
    { id: "form", label: t("mcp.basicConfiguration") },
    { id: "json", label: t("mcp.jsonConfiguration") },
    { id: "catalog", label: catalogTabLabel(state.discovery, { t }) },
  ];
  const saveDisabled = state.saving || state.valuesLoading || state.configLoading || state.jsonDirty || !storedValuesLoaded(state);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (state.editTab === "form" && !saveDisabled) void actions.saveForm();
  };
  return (
    <form className="mcp-edit-form" onSubmit={submit}>
      <div className="mcp-detail-heading qm-title-bar">
        <div>
          <span className="eyebrow">{t("mcp.editServer")}</span>
          <h2>{record.server_id}</h2>
        </div>
        <div className="mcp-detail-actions">
          <Button className="mcp-text-button" title={t("mcp.testConnection")} aria-label={t("mcp.testConnection")} disabled={!canProbe} onClick={actions.test}>
            <Wifi aria-hidden size={15} />
            {t("mcp.testConnection")}
          </Button>
          <IconButton className="mcp-icon-button" variant="outlined" label={t("mcp.openConfigFile")} title={unsaved ? t("mcp.saveOrDiscardFirst") : t("mcp.openConfigFile")} icon={FilePenLine} size={16} disabled={state.openingConfig || unsaved} onClick={() => void actions.openConfig()} />
          <Button variant="danger" disabled={state.saving} onClick={() => deletion.ask(record)}>
            <Trash2 aria-hidden size={15} />
            {t("mcp.deleteServer")}
          </Button>
        </div>
      </div>
      <Tabs label={t("mcp.editMode")} tabs={tabs} current={state.editTab} onChoose={actions.chooseEditTab} />
      {record.transport === "stdio" && (
        <McpConnectionsPanel
          connections={state.connections}
          loading={state.connectionsLoading}
          closingConnectionId={state.closingConnectionId}
          closingAll={state.closingAll}
          onRefresh={actions.refreshConnections}
          onClose={actions.closeConnection}
          onCloseAll={actions.closeAll}
        />
      )}
      {state.editTab === "form" && (
        <>
          <McpServerForm
            editing
            form={state.form}
            dispatch={actions.dispatch}
            canRevealSensitive
            valuesRevealed={state.valuesRevealed}
            valuesLoading={state.valuesLoading}
            valuesDirty={state.valuesDirty}
            onReveal={actions.revealValues}
          />
          <div className="settings-save-footer">
            <Button type="submit" variant="primary" disabled={saveDisabled}>
              <Save aria-hidden size={14} />
              {state.saving ? t("common.saving") : t("mcp.saveServer")}
            </Button>
          </div>
        </>
      )}
      {state.editTab === "json" && (
        <McpJsonEditor
          value={state.jsonText}
          onChange={(text) => actions.dispatch({ type: "jsonText", text })}
          revealed={state.jsonRevealed}
          loading={state.configLoading}
          dirty={state.jsonDirty}
          blocked={state.formDirty}
          saving={state.jsonSaving}
          onReveal={actions.revealJson}
          onSave={() => void actions.saveJson()}
        />
      )}
      {state.editTab === "catalog" && <McpDiscoveryPanel discovery={state.discovery} canProbe={canProbe} onRefresh={actions.refreshCatalog} />}
    </form>
  );
}

function AddView({ page, target }: { page: McpPage; target: string }) {
  const { t } = useI18n();
  const { state, actions } = page;
  const submitManual = (event: FormEvent) => {
    event.preventDefault();
    if (!state.saving) void actions.saveForm();
  };
  const submitImport = (event: FormEvent) => {
    event.preventDefault();
    void actions.importServers();
  };
  return (
    <>
      <div className="mcp-detail-heading qm-title-bar">
        <div>
          <span className="eyebrow">{t("mcp.addServerHeading")}</span>
          <h2>{t("mcp.addServerTo", { target })}</h2>
        </div>
      </div>
      <Tabs
        label={t("mcp.serverSource")}
        tabs={[
          { id: "manual", label: t("mcp.manualConfiguration") },
          { id: "import", label: t("mcp.importJson") },
        ]}
        current={state.addSource}
        onChoose={(source) => actions.dispatch({ type: "addSourceChosen", source })}
      />
      {state.addSource === "manual" ? (
        <form className="mcp-add-form" onSubmit={submitManual}>
          <McpServerForm
            editing={false}
            form={state.form}
            dispatch={actions.dispatch}
            canRevealSensitive={false}
            valuesRevealed={false}
            valuesLoading={false}
            valuesDirty={false}
            onReveal={() => {}}
          />
          <div className="settings-save-footer">
            <Button type="submit" variant="primary" disabled={state.saving}>
              <Save aria-hidden size={14} />
              {state.saving ? t("common.saving") : t("mcp.saveServer")}
            </Button>
          </div>
        </form>
      ) : (
        <form className="mcp-import-form" onSubmit={submitImport}>
          <div className="mcp-import-heading">
            <span className="eyebrow">{t("mcp.json")}</span>
            <p>{t("mcp.importDescription", { target })}</p>
          </div>
          <label className="mcp-field qm-form-row" htmlFor="mcp-import-path">
            <span>{t("mcp.localJsonFile")}</span>
          </label>
          <div className="mcp-import-file-row">
            <input
              id="mcp-import-path"
              className="mcp-import-path"
              placeholder={t("mcp.chooseJsonPath")}
              value={state.importPath}
              onChange={(event) => actions.dispatch({ type: "importPath", path: event.target.value })}
              onClick={() => state.importPath === "" && void actions.chooseImportFile()}
            />
            <IconButton className="mcp-icon-button" variant="outlined" label={t("mcp.chooseJson")} icon={FolderOpen} size={16} onClick={() => void actions.chooseImportFile()} />
            <IconButton className="mcp-icon-button" variant="outlined" label={t("mcp.loadJson")} icon={FileInput} size={16} disabled={state.importPath.trim() === ""} onClick={actions.loadImportFile} />
          </div>
          <div className="mcp-import-templates" role="group" aria-label={t("mcp.templates")}>
            <span>{t("mcp.templates")}</span>
            {mcpImportTemplates.map((template) => (
              <Button
                key={template.id}
                className="mcp-text-button"
                title={t(template.title)}
                onClick={() => actions.dispatch({ type: "importText", text: templateText(template) })}
              >
                {template.label}
              </Button>
            ))}
          </div>
          <label className="mcp-field qm-form-row" htmlFor="mcp-import-text">
            <span>{t("mcp.json")}</span>
            <textarea
              id="mcp-import-text"
              className="mcp-import-textarea"
              spellCheck={false}
              placeholder={importPlaceholder}
              value={state.importText}
              onChange={(event) => actions.dispatch({ type: "importText", text: event.target.value })}
            />
          </label>
          <small className="mcp-import-note">{t("mcp.importDefaults")}</small>
          <div className="settings-save-footer">
            <Button type="submit" variant="primary" disabled={state.saving || state.importText.trim() === ""}>
              <Save aria-hidden size={14} />
              {state.saving ? t("common.saving") : t("mcp.saveServers")}
            </Button>
          </div>
        </form>
      )}
    </>
  );
}
