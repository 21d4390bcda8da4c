import { FolderOpen, GitBranch, RefreshCw, Save, Trash2 } from "lucide-react";
import { Button } from "../../foundation/controls/Button";
import { ConfirmDialog } from "../../foundation/dialogs/ConfirmDialog";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Agent, AgentScope, Project } from "../../foundation/runtime";
import { CatalogPane, DefinitionEditor, ExtensionHeader, InstallFields, InstallForm, StatusChip, TabRow } from "../extensions/ExtensionParts";
import { hasRequiredInput } from "../extensions/installRequests";
import { type DeleteConfirmation, useDeleteConfirmation } from "../shared/DeleteConfirmation";
import { FormError } from "../shared/FormError";
import { SettingsSwitch } from "../shared/SettingsSwitch";
import { type AgentsPageState, useAgentsPage } from "./useAgentsPage";
import { nameInText } from "../../foundation/i18n/nameInText";

export interface AgentsSettingsPageProps {
  project: Project | null;
  /** Offers the global and built-in scopes and the general-purpose switch; the settings frame always sets it. */
  canManageGlobal: boolean;
}

const scopes: readonly AgentScope[] = ["global", "project", "distribution"];

/** The built-in, global and project agents, with their AGENT.md, the install form and the general-purpose switch. */
export function AgentsSettingsPage({ project }: AgentsSettingsPageProps) {
  const { t } = useI18n();
  const page = useAgentsPage(project);
  const deletion = useDeleteConfirmation<Agent>();
  const { scope } = page;
  const scopeLabel = (of: AgentScope) =>
    of === "distribution"
      ? t("agents.distribution")
      : of === "global"
        ? t("agents.global")
        : t("agents.project", { suffix: `: ${project?.display_name ?? t("agents.currentProject")}` });

  return (
    <section className="settings-page agent-settings-page">
      <ExtensionHeader
        className="agent-settings-header"
        eyebrow={t("agents.eyebrow")}
        title={t("agents.title")}
        description={t("agents.description")}
        refreshLabel={t("agents.refresh")}
        loading={page.loading}
        onRefresh={page.refresh}
      />
      <div className="agent-runtime-setting qm-card">
        <div>
          <h2>{t("agents.generalPurpose")}</h2>
          <p>{t("agents.generalPurposeHint")}</p>
        </div>
        <SettingsSwitch
          checked={page.generalPurpose}
          label={t("agents.generalPurposeToggle")}
          disabled={page.generalPurposeSaving}
          onChange={() => void page.toggleGeneralPurpose()}
        />
      </div>
      <TabRow
        className="skill-scope-tabs"
        label={t("agents.scope")}
        tabs={scopes.map((id) => ({ id, label: scopeLabel(id), disabled: id === "project" && !project }))}
        current={scope}
        onSelect={page.chooseScope}
      />
      <FormError message={page.error} />
      <div className="skill-settings-layout agent-settings-layout qm-card">
        <CatalogPane
          heading={scopeLabel(scope)}
          countText={page.loading ? t("common.loading") : t("agents.count", { count: page.list.length })}
          emptyText={t("agents.empty")}
          loading={page.loading}
          add={scope === "distribution" ? null : { label: t("agents.install"), titled: false, onClick: page.showInstallForm }}
          entries={page.list.map((agent) => ({
            key: agent.name,
            name: agent.name,
            selected: page.selected?.name === agent.name,
            onClick: () => page.select(agent),
            meta: (
              <>
                <span>{agent.source}</span>
                <span>v{agent.version}</span>
                <StatusChip status={agent.status} />
                {agent.effective && <span>{t("agents.effective")}</span>}
                {agent.overrides && <span>{t("agents.overrides", { scope: scopeLabel(agent.overrides) })}</span>}
                {agent.overridden_by && <span>{t("agents.overriddenBy", { scope: scopeLabel(agent.overridden_by) })}</span>}
              </>
            ),
          }))}
        />
        <section className="skill-detail">
          {page.detail ? (
            <AgentDetail page={page} agent={page.detail} deletion={deletion} />
          ) : scope === "distribution" ? (
            <div className="skill-empty">{t("agents.select")}</div>
          ) : (
            <AgentInstallForm page={page} target={scopeLabel(scope)} />
          )}
        </section>
      </div>
      {page.confirmReplace && (
        <ConfirmDialog
          eyebrow={t("agents.title")}
          title={t("agents.replaceTitle")}
          description={t("agents.replaceDescription")}
          confirmLabel={t("agents.replaceAction")}
          confirming={page.installing}
          onCancel={page.cancelReplace}
          onConfirm={page.confirmInstall}
        />
      )}
      {deletion.dialog(
        { eyebrow: t("agents.title"), title: (agent) => t("agents.deleteTitle", { name: nameInText(agent.name) }), description: t("agents.deleteDescription") },
        page.remove,
      )}
    </section>
  );
}

function AgentDetail({ page, agent, deletion }: { page: AgentsPageState; agent: Agent; deletion: DeleteConfirmation<Agent> }) {
  const { t } = useI18n();
  const builtIn = agent.scope === "distribution";
  return (
    <>
      <div className="skill-detail-top qm-title-bar">
        <div className="skill-detail-heading">
          <span className="eyebrow">{agent.source}</span>
          <h2>{agent.name}</h2>
          <p>{agent.description}</p>
        </div>
        <div className="skill-detail-actions">
          <Button small onClick={() => void page.openFolder()}>
            <FolderOpen aria-hidden size={14} />
            {t("agents.openFolder")}
          </Button>
          {agent.source === "git" && (
            <Button small onClick={() => void page.refreshSource()}>
              <RefreshCw aria-hidden size={14} />
              {t("agents.refreshSource")}
            </Button>
          )}
          {!builtIn && (
            <Button variant="danger" small disabled={page.saving} onClick={() => deletion.ask(agent)}>
              <Trash2 aria-hidden size={14} />
              {t("agents.delete")}
            </Button>
          )}
        </div>
      </div>
      <div className="skill-metadata">
        <span className="qm-badge">{t("agents.version", { value: agent.version })}</span>
        <span className="qm-badge">{t("agents.resources", { count: agent.resource_count })}</span>
        <span className="qm-badge">
          <code>{agent.content_hash.slice(0, 12)}</code>
        </span>
      </div>
      {agent.status === "invalid" && (
        <p className="form-error" role="alert">
          {agent.error || t("agents.invalid")}
        </p>
      )}
      <DefinitionEditor fileName={t("agents.manifest")} label={t("agents.manifest")} value={page.content} readOnly={builtIn} onChange={page.setContent} />
      {!builtIn && (
        <div className="settings-save-footer">
          <Button variant="primary" className="skill-command-button" disabled={page.saving || !page.contentLoaded} onClick={() => void page.save()}>
            <Save aria-hidden size={15} />
            {t("agents.save")}
          </Button>
        </div>
      )}
    </>
  );
}

function AgentInstallForm({ page, target }: { page: AgentsPageState; target: string }) {
  const { t } = useI18n();
  const { inputs } = page;
  return (
    <InstallForm
      eyebrow={t("agents.install")}
      heading={t("agents.installTo", { scope: target })}
      methodLabel={t("agents.source")}
      methods={[
        { id: "local", label: t("agents.localFolder"), icon: FolderOpen },
        { id: "git", label: t("agents.gitRepository"), icon: GitBranch },
      ]}
      method={inputs.method}
      onMethod={(method) => page.changeInputs({ method })}
      submitLabel={page.installing ? t("agents.installing") : t("agents.installAction")}
      disabled={page.installing || !hasRequiredInput(inputs)}
      onSubmit={page.submit}
    >
      <InstallFields
        inputs={inputs}
        texts={{
          directory: t("agents.directory"),
          directoryPlaceholder: "C:\\\\Agents\\\\my-agent",
          repositoryUrl: t("agents.repositoryUrl"),
          repositoryPlaceholder: "https://github.com/org/agent-repo.git",
          gitRef: t("agents.gitRef"),
          subdirectory: t("agents.subdirectory"),
          subdirectoryPlaceholder: "agents/my-agent",
        }}
        onChange={page.changeInputs}
        onChooseDirectory={() => void page.chooseDirectory()}
      />
    </InstallForm>
  );
}
