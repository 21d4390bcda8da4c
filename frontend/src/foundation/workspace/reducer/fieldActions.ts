// Actions that replace or count up one field.
import type { ActionPerform } from "../workspaceAction";

export const fieldActions = {
  SET: (_state, { key, value }) => ({ [key]: value }),
  SET_THEME: (_state, { value }) => ({ theme: value }),
  SET_ACCENT: (_state, { value }) => ({ accent: value }),
  SET_CHAT_DENSITY: (_state, { value }) => ({ chatDensity: value }),
  SET_WEB_CAPABILITY_DEFAULTS: (_state, { value }) => ({ webCapabilityDefaults: value }),
  SET_EXPANDED_PROJECTS: (_state, { value }) => ({ expandedProjectIds: value }),
  SET_LOADING_CONVERSATION_PROJECTS: (_state, { value }) => ({ loadingConversationProjectIds: value }),
  SET_PREVIEW_OPEN: (state, { workspaceKey, value }) =>
    state.previewOpenByWorkspace.get(workspaceKey) === value
      ? undefined
      : { previewOpenByWorkspace: new Map(state.previewOpenByWorkspace).set(workspaceKey, value) },
  INCREMENT_PROJECT_POLICY_VERSION: (state) => ({ projectPolicyVersion: state.projectPolicyVersion + 1 }),
  INCREMENT_WORKSPACE_REVISION: (state) => ({ workspaceRevision: state.workspaceRevision + 1 }),
} satisfies { [T in
  | "SET"
  | "SET_THEME"
  | "SET_ACCENT"
  | "SET_CHAT_DENSITY"
  | "SET_WEB_CAPABILITY_DEFAULTS"
  | "SET_EXPANDED_PROJECTS"
  | "SET_LOADING_CONVERSATION_PROJECTS"
  | "SET_PREVIEW_OPEN"
  | "INCREMENT_PROJECT_POLICY_VERSION"
  | "INCREMENT_WORKSPACE_REVISION"]: ActionPerform<T> };
