// The agents page's state and actions: the catalog of the three scopes, the selected agent with its
// AGENT.md, installs from a folder or a git repository, and the general-purpose subagent setting.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type Agent, type AgentCatalog, type AgentScope, type Project, RuntimeClient } from "../../foundation/runtime";
import {
  emptyInstallInputs,
  gitInstall,
  type InstallInputs,
  isAlreadyExists,
  isHttpsRepositoryUrl,
  localInstall,
} from "../extensions/installRequests";
import { useDefinitionText } from "../extensions/useDefinitionText";
import { useSequencedCatalog } from "../extensions/useSequencedCatalog";
import { useUnsavedEdits } from "../frame/unsavedEdits";

/** The name an install is expected to take: the folder's last segment, the git subdirectory as a whole, or
 * the repository's last segment without ".git". Empty when nothing can be told. */
export function expectedAgentName(inputs: Pick<InstallInputs, "method" | "localPath" | "repositoryUrl" | "subdirectory">): string {
  const lastSegment = (text: string) => text.trim().replace(/[\\/]+$/, "").split(/[\\/]/).pop() ?? "";
  if (inputs.method === "local") return lastSegment(inputs.localPath);
  const subdirectory = inputs.subdirectory.trim();
  return subdirectory !== "" ? subdirectory : lastSegment(inputs.repositoryUrl).replace(/\.git$/, "");
}

const listOf = (catalog: AgentCatalog | null, scope: AgentScope): readonly Agent[] =>
  catalog ? { global: catalog.global_agents, project: catalog.project_agents, distribution: catalog.distribution_agents }[scope] : [];

export function useAgentsPage(project: Project | null) {
  const { t } = useI18n();
  const [scope, setScope] = useState<AgentScope>("global");
  const [selected, setSelected] = useState<Agent | null>(null);
  const [showInstall, setShowInstall] = useState(true);
  const [inputs, setInputs] = useState<InstallInputs>(emptyInstallInputs);
  const [saving, setSaving] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [confirmReplace, setConfirmReplace] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [generalPurpose, setGeneralPurpose] = useState(false);
  const [generalPurposeSaving, setGeneralPurposeSaving] = useState(false);
  const text = useDefinitionText();
  const mayDiscard = useUnsavedEdits(text.dirty);
  // Raised by every click of the switch: the start-up read, answered later, must not undo a click it did not see.
  const switchClicks = useRef(0);
  const projectId = project?.id ?? null;
  const pidFor = (itemScope: AgentScope) => (itemScope === "project" ? projectId : null);
  const catalog = useSequencedCatalog(() => RuntimeClient.agents(projectId), setError);
  const { load: loadCatalog } = catalog;
  const { clear: clearText } = text;
  const list = listOf(catalog.catalog, scope);

  const unselect = useCallback(() => {
    setSelected(null);
    clearText();
  }, [clearText]);

  useEffect(() => {
    unselect();
    setShowInstall(true);
    void loadCatalog();
  }, [projectId, unselect, loadCatalog]);

  useEffect(() => {
    const clicks = switchClicks.current;
    const unanswered = () => clicks === switchClicks.current;
    RuntimeClient.applicationSettings().then(
      (settings) => {
        if (unanswered()) setGeneralPurpose(Boolean(settings.enable_general_purpose_subagent));
      },
      (failure: unknown) => {
        if (unanswered()) setError(errorMessage(failure));
      },
    );
  }, []);

  const select = (agent: Agent) => {
    if (!mayDiscard()) return;
    setSelected(agent);
    setShowInstall(false);
    setError(null);
    text.load(() => RuntimeClient.agent(agent.scope, agent.name, pidFor(agent.scope)), setError);
  };

  /** Nothing installs into the built-in scope or into a project that is not open. */
  const installable = scope !== "distribution" && (scope !== "project" || project !== null);
  const refusal = () => (inputs.method === "git" && !isHttpsRepositoryUrl(inputs.repositoryUrl) ? t("agents.invalidRepositoryUrl") : null);

  const install = async (replace: boolean) => {
    setConfirmReplace(false);
    if (!installable) return;
    const refused = refusal();
    if (refused) {
      setError(refused);
      return;
    }
    const target = { scope, project, replace };
    setInstalling(true);
    setError(null);
    try {
      const installed =
        inputs.method === "local"
          ? await RuntimeClient.installLocalAgent(localInstall(target, inputs.localPath))
          : await RuntimeClient.installGitAgent(
              gitInstall(target, { url: inputs.repositoryUrl, ref: inputs.gitRef, subdirectory: inputs.subdirectory }),
            );
      await loadCatalog();
      select(installed);
    } catch (failure) {
      const message = errorMessage(failure);
      if (isAlreadyExists(message, replace)) setConfirmReplace(true);
      else setError(message);
    } finally {
      setInstalling(false);
    }
  };

  /** Reports a failure of an action without a busy flag. */
  const attempt = (action: () => Promise<unknown>) => action().catch((failure: unknown) => setError(errorMessage(failure)));

  return {
    scope,
    list,
    loading: catalog.loading,
    selected,
    detail: showInstall ? null : selected,
    content: text.content,
    contentLoaded: text.loaded,
    inputs,
    saving,
    installing,
    confirmReplace,
    error,
    generalPurpose,
    generalPurposeSaving,
    setContent: text.setContent,
    changeInputs: (change: Partial<InstallInputs>) => setInputs((current) => ({ ...current, ...change })),
    refresh: () => void loadCatalog(),
    chooseScope(next: AgentScope) {
      if ((next === "project" && !project) || !mayDiscard()) return;
      setScope(next);
      unselect();
    },
    showInstallForm() {
      if (!mayDiscard()) return;
      unselect();
      setShowInstall(true);
      setError(null);
    },
    select,
    submit() {
      if (!installable) return;
      const refused = refusal();
      if (refused) {
        setError(refused);
        return;
      }
      const name = expectedAgentName(inputs);
      if (name !== "" && list.some((agent) => agent.name === name)) setConfirmReplace(true);
      else void install(false);
    },
    confirmInstall: () => void install(true),
    cancelReplace: () => setConfirmReplace(false),
    async save() {
      if (!selected || selected.scope === "distribution") return;
      const sent = text.content;
      const saved = text.savedAs();
      setSaving(true);
      setError(null);
      try {
        await RuntimeClient.saveAgent(selected.scope, selected.name, sent, pidFor(selected.scope));
        saved(sent);
        await loadCatalog();
      } catch (failure) {
        setError(errorMessage(failure));
      } finally {
        setSaving(false);
      }
    },
    async remove(target: Agent) {
      if (target.scope === "distribution") return;
      setSaving(true);
      try {
        await RuntimeClient.deleteAgent(target.scope, target.name, pidFor(target.scope));
        unselect();
        await loadCatalog();
      } catch (failure) {
        setError(errorMessage(failure));
      } finally {
        setSaving(false);
      }
    },
    refreshSource: () =>
      selected &&
      attempt(async () => {
        await RuntimeClient.refreshGitAgent(selected.scope, selected.name, pidFor(selected.scope));
        await loadCatalog();
      }),
    openFolder: () => selected && attempt(() => RuntimeClient.openAgentDirectory(selected.scope, selected.name, pidFor(selected.scope))),
    chooseDirectory: () =>
      attempt(async () => {
        const path = await RuntimeClient.chooseSkillDirectory();
        if (path !== null) setInputs((current) => ({ ...current, localPath: path }));
      }),
    async toggleGeneralPurpose() {
      switchClicks.current += 1;
      const next = !generalPurpose;
      setGeneralPurpose(next);
      setGeneralPurposeSaving(true);
      setError(null);
      try {
        const settings = await RuntimeClient.saveApplicationSettings({ enable_general_purpose_subagent: next });
        setGeneralPurpose(Boolean(settings.enable_general_purpose_subagent));
      } catch (failure) {
        setGeneralPurpose(!next);
        setError(errorMessage(failure));
      } finally {
        setGeneralPurposeSaving(false);
      }
    },
  };
}

export type AgentsPageState = ReturnType<typeof useAgentsPage>;
