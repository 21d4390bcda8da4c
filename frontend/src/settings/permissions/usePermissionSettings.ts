// The permissions section's state: the open project's policy as the runtime last reported it.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../foundation/errorMessage";
import { type PermissionPolicy, type PermissionPreset, type Project, RuntimeClient } from "../../foundation/runtime";
import { type SectionVisit, useSectionEntry } from "../frame/sectionVisit";

export interface PermissionSettingsState {
  policy: PermissionPolicy | null;
  loading: boolean;
  saving: boolean;
  error: string | null;
  choose(preset: PermissionPreset): Promise<void>;
}

export function usePermissionSettings(
  visit: SectionVisit,
  project: Project | null,
  onPermissionSaved: () => void,
): PermissionSettingsState {
  const [policy, setPolicy] = useState<PermissionPolicy | null>(null);
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const projectId = project?.id ?? null;
  const currentProjectId = useRef(projectId);
  useEffect(() => {
    currentProjectId.current = projectId;
  });

  useSectionEntry(
    visit,
    ["permissions"],
    (entry) => {
      const clear = () => {
        setPolicy(null);
        setError(null);
        setLoading(false);
      };
      if (projectId === null) {
        clear();
        return;
      }
      setLoading(true);
      RuntimeClient.projectPermissionPolicy(projectId)
        .then((reply) => {
          if (!entry.isCurrent()) return;
          setPolicy(reply);
          setError(null);
        })
        .catch((failure: unknown) => {
          if (entry.isCurrent()) setError(errorMessage(failure));
        })
        .finally(() => {
          if (entry.isCurrent()) setLoading(false);
        });
      return clear;
    },
    projectId,
  );

  const choose = async (preset: PermissionPreset) => {
    if (projectId === null) return;
    setSaving(true);
    setError(null);
    try {
      const reply = await RuntimeClient.saveProjectPermissionPreset(projectId, preset);
      if (currentProjectId.current === projectId) setPolicy(reply);
      onPermissionSaved();
    } catch (failure) {
      if (currentProjectId.current === projectId) setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  return { policy, loading, saving, error, choose };
}
