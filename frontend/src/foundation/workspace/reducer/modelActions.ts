// Actions on the model catalogs.
import type { ActionPerform } from "../workspaceAction";

export const modelActions = {
  SET_CATALOGS: (_state, { value }) => ({ catalogs: value }),

  UPSERT_MODEL_CAPABILITY: (state, { profileId, baseUrl, capability }) => {
    const catalog = state.catalogs.get(profileId) ?? { base_url: baseUrl, models: [], capabilities: [] };
    const upserted = {
      ...catalog,
      models: catalog.models.includes(capability.model_id) ? catalog.models : [...catalog.models, capability.model_id],
      // The saved capability goes last, replacing every earlier entry of its model.
      capabilities: [...catalog.capabilities.filter((entry) => entry.model_id !== capability.model_id), capability],
    };
    return { catalogs: new Map(state.catalogs).set(profileId, upserted) };
  },
} satisfies { [T in "SET_CATALOGS" | "UPSERT_MODEL_CAPABILITY"]: ActionPerform<T> };
