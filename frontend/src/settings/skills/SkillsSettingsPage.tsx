import { ExternalLink, FolderOpen, GitBranch, Link2, RefreshCw, Save, Trash2 } from "lucide-react";
import { Button } from "../../foundation/controls/Button";
import { ConfirmDialog } from "../../foundation/dialogs/ConfirmDialog";
import { useI18n } from "../../foundation/i18n/useI18n";
import type { Project, Skill } from "../../foundation/runtime";
import {
  CatalogPane,
  DefinitionEditor,
  ExtensionHeader,
  InstallFields,
  InstallForm,
  InstallInput,
  StatusChip,
  TabRow,
} from "../extensions/ExtensionParts";
import { hasRequiredInput } from "../extensions/installRequests";
import { type DeleteConfirmation, useDeleteConfirmation } from "../shared/DeleteConfirmation";
import { FormError } from "../shared/FormError";
import { type SkillsPageState, useSkillsPage } from "./useSkillsPage";
import { nameInText } from "../../foundation/i18n/nameInText";

export interface SkillsSettingsPageProps {
  project: Project | null;
  /** Offers the global scope; the settings frame always sets it. */
  canManageGlobal: boolean;
}

type Translate = ReturnType<typeof useI18n>["t"];

const sourceLabel = (t: Translate, source: string) =>
  source === "git" ? t("skills.git") : source === "local" ? t("skills.local") : t("skills.copied");

/** The skills of the global scope and of the open project, with their SKILL.md and the install form. */
export function SkillsSettingsPage({ project }: SkillsSettingsPageProps) {
  const { t } = useI18n();
  const page = useSkillsPage(project);
  const deletion = useDeleteConfirmation<Skill>();
  const { scope, selection } = page;

  return (
    <section className="settings-page skill-settings-page">
      <ExtensionHeader
        className="skill-settings-header"
        eyebrow={t("skills.agentExtensions")}
        title={t("skills.title")}
        description={t("skills.description")}
        refreshLabel={t("skills.refreshCatalog")}
        loading={page.loading}
        onRefresh={page.refresh}
      />
      <TabRow
        className="skill-scope-tabs"
        label={t("skills.scope")}
        tabs={[
          { id: "global", label: t("skills.global") },
          { id: "project", label: t("skills.project", { suffix: project ? `: ${project.display_name}` : "" }), disabled: !project },
        ]}
        current={scope}
        onSelect={page.chooseScope}
      />
      <FormError message={page.error} />
      <div className="skill-settings-layout qm-card">
        <CatalogPane
          heading={t(scope === "global" ? "skills.globalSkills" : "skills.projectSkills")}
          countText={page.loading ? t("common.loading") : t("skills.installed", { count: page.list.length })}
          emptyText={t("skills.empty")}
          loading={page.loading}
          add={{ label: t("skills.add"), titled: true, onClick: page.showInstallForm }}
          entries={page.list.map((skill) => ({
            key: skill.name,
            name: skill.name,
            selected: selection?.scope === skill.scope && selection.name === skill.name,
            onClick: () => page.select({ scope: skill.scope, name: skill.name }),
            meta: (
              <>
                <span>{sourceLabel(t, skill.source)}</span>
                <span>{t("skills.resources", { count: skill.resource_count })}</span>
                <StatusChip status={skill.status} />
              </>
            ),
          }))}
        />
        <section className="skill-detail">
          {page.record ? (
            <SkillDetail page={page} record={page.record} deletion={deletion} />
          ) : (
            <SkillInstallForm page={page} project={project} />
          )}
        </section>
      </div>
      {page.confirmReplace && (
        <ConfirmDialog
          eyebrow={t("skills.title")}
          title={t("skills.replaceTitle")}
          description={t("skills.replaceDescription")}
          confirmLabel={t("skills.replaceAction")}
          confirming={page.installing}
          onCancel={page.cancelReplace}
          onConfirm={page.confirmInstall}
        />
      )}
      {deletion.dialog(
        { eyebrow: t("skills.title"), title: (skill) => t("skills.deleteTitle", { name: nameInText(skill.name) }), description: t("skills.deleteDescription") },
        page.remove,
      )}
    </section>
  );
}

function SkillDetail({ page, record, deletion }: { page: SkillsPageState; record: Skill; deletion: DeleteConfirmation<Skill> }) {
  const { t } = useI18n();
  const link = page.sourceLink;
  return (
    <>
      <div className="skill-detail-top qm-title-bar">
        <div className="skill-detail-heading">
          <span className="eyebrow">{record.scope.toUpperCase()}</span>
          <h2>{record.name}</h2>
          <p>{record.description}</p>
        </div>
        <div className="skill-detail-actions">
          {record.source === "git" && (
            <Button small disabled={page.saving} onClick={page.reinstall}>
              <RefreshCw aria-hidden size={14} />
              {t("skills.reinstall")}
            </Button>
          )}
          <Button small disabled={page.openingFolder} onClick={page.openFolder}>
            <FolderOpen aria-hidden size={14} />
            {t("skills.openFolder")}
          </Button>
          <Button variant="danger" small disabled={page.saving} onClick={() => deletion.ask(record)}>
            <Trash2 aria-hidden size={14} />
            {t("skills.delete")}
          </Button>
        </div>
      </div>
      <div className="skill-metadata">
        <span className="qm-badge">{sourceLabel(t, record.source)}</span>
        <span className="qm-badge">{t(record.resource_count === 1 ? "skills.resource" : "skills.resources", { count: record.resource_count })}</span>
        {record.git_url && (
          <>
            <span className="qm-badge">{t("skills.ref", { value: record.git_ref || t("skills.defaultBranch") })}</span>
            <span className="qm-badge">{t("skills.path", { value: record.git_subdirectory || t("skills.repositoryRoot") })}</span>
            <button
              type="button"
              className="skill-source-link qm-badge"
              title={link ?? undefined}
              aria-label={t("skills.openGitSource", { url: link ?? "" })}
              disabled={page.openingSource}
              onClick={page.openSource}
            >
              <ExternalLink aria-hidden size={13} />
              <span>{link}</span>
            </button>
          </>
        )}
      </div>
      {record.status === "invalid" ? (
        <p className="form-error">{record.error || t("skills.invalidDirectory")}</p>
      ) : (
        <>
          <DefinitionEditor fileName="SKILL.md" label={t("skills.content")} value={page.content} readOnly={false} onChange={page.setContent} />
          <div className="settings-save-footer">
            <Button variant="primary" className="skill-command-button" disabled={page.saving || !page.contentLoaded} onClick={page.save}>
              <Save aria-hidden size={15} />
              {page.saving ? t("common.saving") : t("skills.saveSkill")}
            </Button>
          </div>
        </>
      )}
    </>
  );
}

function SkillInstallForm({ page, project }: { page: SkillsPageState; project: Project | null }) {
  const { t } = useI18n();
  const { inputs } = page;
  const target =
    page.scope === "global" ? t("skills.globalSkills") : t("skills.projectTarget", { name: project?.display_name ?? t("skills.currentProject") });
  return (
    <InstallForm
      eyebrow={t("skills.install")}
      heading={t("skills.addTo", { target })}
      methodLabel={t("skills.source")}
      methods={[
        { id: "local", label: t("skills.localFolder"), icon: FolderOpen },
        { id: "git", label: t("skills.gitRepository"), icon: GitBranch },
        { id: "link", label: t("skills.link"), icon: Link2 },
      ]}
      method={inputs.method}
      onMethod={(method) => page.changeInputs({ method })}
      submitLabel={page.installing ? t("skills.installing") : t("skills.installSkill")}
      disabled={page.installing || !hasRequiredInput(inputs)}
      onSubmit={page.install}
    >
      <InstallFields
        inputs={inputs}
        texts={{
          directory: t("skills.directory"),
          directoryPlaceholder: "C:\\\\Skills\\\\my-skill",
          repositoryUrl: t("skills.repositoryUrl"),
          repositoryPlaceholder: "https://github.com/org/skill-repo.git",
          gitRef: t("skills.gitRef"),
          subdirectory: t("skills.subdirectory"),
          subdirectoryPlaceholder: "skills/my-skill",
        }}
        onChange={page.changeInputs}
        onChooseDirectory={() => void page.chooseDirectory()}
      />
      {inputs.method === "link" && (
        <InstallInput
          label={t("skills.link")}
          placeholder="https://github.com/org/repo/tree/main/skills/my-skill"
          value={inputs.link}
          required
          onChange={(link) => page.changeInputs({ link })}
        />
      )}
    </InstallForm>
  );
}
