// The model profiles and their catalogs; only the latest catalog load stores its result.
import type { RefObject } from "react";
import type { ModelCatalog, ModelProfile, RuntimeClient } from "../../foundation/runtime";
import type { WorkspaceDispatch } from "../../foundation/workspace/workspaceAction";

export interface ModelCatalogDeps {
  client: Pick<RuntimeClient, "profiles" | "profileModels">;
  dispatch: WorkspaceDispatch;
  /** The number of the latest load; raising it drops every load in flight. */
  catalogRequestId: RefObject<number>;
}

export function createModelCatalogLoader({ client, dispatch, catalogRequestId }: ModelCatalogDeps) {
  async function loadModelCatalogs(profiles: readonly ModelProfile[]): Promise<void> {
    const requestId = ++catalogRequestId.current;
    const catalogs = await Promise.all(
      profiles.map(async (profile): Promise<[string, ModelCatalog]> => {
        try {
          return [profile.id, await client.profileModels(profile.id)];
        } catch {
          return [profile.id, { base_url: profile.base_url, models: [], capabilities: [] }];
        }
      }),
    );
    if (requestId === catalogRequestId.current) dispatch({ type: "SET_CATALOGS", value: new Map(catalogs) });
  }

  /** Rejects with the profile list's error, changing nothing. */
  async function refreshProfiles(): Promise<void> {
    const profiles = await client.profiles();
    dispatch({ type: "SET", key: "profiles", value: profiles });
    await loadModelCatalogs(profiles);
  }

  return { loadModelCatalogs, refreshProfiles };
}

export type ModelCatalogLoader = ReturnType<typeof createModelCatalogLoader>;

/** Profiles that the start-up could not load (a runtime that answered only after the start-up gave up)
 * are loaded after the first sync that reached the runtime; a failure leaves them for the next one. */
export function createLateProfileLoad(refreshProfiles: () => Promise<void>) {
  let missing = false;
  return {
    markMissing() {
      missing = true;
    },
    afterSync() {
      if (!missing) return;
      missing = false;
      refreshProfiles().catch(() => {
        missing = true;
      });
    },
  };
}
