// The skills page's state and actions: the catalog of both scopes, the selected skill with its SKILL.md,
// and installs from a folder, a git repository or a tree link.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { useI18n } from "../../foundation/i18n/useI18n";
import { type Project, RuntimeClient, type Skill, type SkillScope } from "../../foundation/runtime";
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
import { gitTreeUrl, parseGitTreeLink } from "./gitTreeLink";

export interface SkillSelection {
  scope: SkillScope;
  name: string;
}

/** A busy action; one of each kind runs at a time. */
type Flag = "saving" | "installing" | "openingFolder" | "openingSource";

export function useSkillsPage(project: Project | null) {
  const { t } = useI18n();
  const [scope, setScope] = useState<SkillScope>("global");
  const [selection, setSelection] = useState<SkillSelection | null>(null);
  const [showInstall, setShowInstall] = useState(true);
  const [inputs, setInputs] = useState<InstallInputs>(emptyInstallInputs);
  const [busy, setBusy] = useState<ReadonlySet<Flag>>(new Set());
  const [confirmReplace, setConfirmReplace] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const text = useDefinitionText();
  const mayDiscard = useUnsavedEdits(text.dirty);
  const projectId = project?.id ?? null;
  const pidFor = (itemScope: SkillScope) => (itemScope === "project" ? projectId : null);
  const catalog = useSequencedCatalog(() => RuntimeClient.skills(projectId), setError);
  const { load: loadCatalog, forget: forgetCatalog } = catalog;
  const { clear: clearText } = text;
  // The selection as last chosen, for actions that finish after the user may have chosen another.
  const chosen = useRef<SkillSelection | null>(null);

  const flag = (name: Flag, on: boolean) =>
    setBusy((current) => {
      const next = new Set(current);
      if (on) next.add(name);
      else next.delete(name);
      return next;
    });

  const unselect = useCallback(() => {
    chosen.current = null;
    setSelection(null);
    clearText();
  }, [clearText]);

  useEffect(() => {
    forgetCatalog();
    unselect();
    void loadCatalog();
  }, [projectId, forgetCatalog, unselect, loadCatalog]);

  const loadText = (item: SkillSelection) =>
    text.load(() => RuntimeClient.skill(item.scope, item.name, pidFor(item.scope)), setError);

  const select = (item: SkillSelection) => {
    if (!mayDiscard()) return;
    chosen.current = item;
    setSelection(item);
    setShowInstall(false);
    setError(null);
    flag("saving", false);
    loadText(item);
  };

  const list: readonly Skill[] = listOf(catalog.catalog, scope);
  const record = selection ? listOf(catalog.catalog, selection.scope).find((item) => item.name === selection.name) ?? null : null;
  const sourceLink = record?.git_url ? gitTreeUrl(record.git_url, record.git_ref, record.git_subdirectory) : null;

  /** Runs an action of the selected skill under its busy flag; a failure goes to the error line. */
  const run = async (name: Flag, action: () => Promise<unknown>) => {
    setError(null);
    flag(name, true);
    try {
      await action();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      flag(name, false);
    }
  };

  const install = async (replace: boolean) => {
    setConfirmReplace(false);
    if (scope === "project" && !project) return;
    const target = { scope, project, replace };
    let send: () => Promise<{ scope: SkillScope; name: string }>;
    if (inputs.method === "local") {
      const body = localInstall(target, inputs.localPath);
      send = () => RuntimeClient.installLocalSkill(body);
    } else {
      const source = inputs.method === "git" ? checkedRepository(inputs) : parseGitTreeLink(inputs.link);
      if (!source) {
        setError(t(inputs.method === "git" ? "skills.invalidRepositoryUrl" : "skills.invalidLink"));
        return;
      }
      const body = gitInstall(target, { url: source.repositoryUrl, ref: source.ref, subdirectory: source.subdirectory });
      send = () => RuntimeClient.installGitSkill(body);
    }
    const method = inputs.method;
    setError(null);
    flag("installing", true);
    try {
      const installed = await send();
      if (await loadCatalog()) select({ scope: installed.scope, name: installed.name });
      if (method === "local") setInputs((current) => ({ ...current, localPath: "" }));
      if (method === "link") setInputs((current) => ({ ...current, link: "" }));
    } catch (failure) {
      const message = errorMessage(failure);
      if (isAlreadyExists(message, replace)) setConfirmReplace(true);
      else setError(message);
    } finally {
      flag("installing", false);
    }
  };

  return {
    scope,
    list,
    loading: catalog.loading,
    selection,
    record: showInstall ? null : record,
    sourceLink,
    content: text.content,
    contentLoaded: text.loaded,
    inputs,
    saving: busy.has("saving"),
    installing: busy.has("installing"),
    openingFolder: busy.has("openingFolder"),
    openingSource: busy.has("openingSource"),
    confirmReplace,
    error,
    setContent: text.setContent,
    changeInputs: (change: Partial<InstallInputs>) => setInputs((current) => ({ ...current, ...change })),
    refresh: () => void loadCatalog(),
    chooseScope(next: SkillScope) {
      if ((next === "project" && !project) || !mayDiscard()) return;
      setScope(next);
      unselect();
      setShowInstall(true);
      setError(null);
    },
    showInstallForm() {
      if (!mayDiscard()) return;
      unselect();
      setShowInstall(true);
      setError(null);
    },
    select,
    save: () => {
      if (!record) return;
      const sent = text.content;
      const saved = text.savedAs();
      return run("saving", async () => {
        await RuntimeClient.saveSkill(record.scope, record.name, sent, pidFor(record.scope));
        saved(sent);
        await loadCatalog();
      });
    },
    reinstall: () =>
      record &&
      mayDiscard() &&
      run("saving", async () => {
        await RuntimeClient.refreshGitSkill(record.scope, record.name, pidFor(record.scope));
        await loadCatalog();
        // The folder now holds the repository's text; reading it again keeps a later save from undoing it.
        const current = chosen.current;
        if (current && current.scope === record.scope && current.name === record.name) loadText(current);
      }),
    remove: (target: Skill) =>
      run("saving", async () => {
        await RuntimeClient.deleteSkill(target.scope, target.name, pidFor(target.scope));
        unselect();
        setShowInstall(true);
        await loadCatalog();
      }),
    openFolder: () => record && run("openingFolder", () => RuntimeClient.openSkillDirectory(record.scope, record.name, pidFor(record.scope))),
    openSource: () => sourceLink && run("openingSource", () => RuntimeClient.openExternalUrl(sourceLink)),
    async chooseDirectory() {
      setError(null);
      try {
        const path = await RuntimeClient.chooseSkillDirectory();
        if (path !== null) setInputs((current) => ({ ...current, localPath: path }));
      } catch (failure) {
        setError(errorMessage(failure));
      }
    },
    install: () => void install(false),
    confirmInstall: () => void install(true),
    cancelReplace: () => setConfirmReplace(false),
  };
}

export type SkillsPageState = ReturnType<typeof useSkillsPage>;

function listOf(catalog: { global_skills: Skill[]; project_skills: Skill[] } | null, scope: SkillScope): readonly Skill[] {
  if (!catalog) return [];
  return scope === "global" ? catalog.global_skills : catalog.project_skills;
}

/** The git method's repository when its address is https; refs and folders pass as typed. */
function checkedRepository(inputs: InstallInputs) {
  if (!isHttpsRepositoryUrl(inputs.repositoryUrl)) return null;
  return { repositoryUrl: inputs.repositoryUrl, ref: inputs.gitRef, subdirectory: inputs.subdirectory };
}
