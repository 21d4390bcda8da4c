// The open conversation's model, and what the page knows of a model's capabilities.
import type { RefObject } from "react";
import type { ModelCapability, VisionState } from "../../foundation/runtime";
import { mergeIntoOpenDetail, mergeIntoVisibleList } from "./applyConversationPatch";
import { showError, type HandlerDeps } from "./handlerDeps";

export interface ModelSelectionDeps extends Pick<HandlerDeps, "stateRef" | "dispatch" | "client" | "derived"> {
  /** The number of the latest model-catalog load; raising it drops the loads in flight. */
  catalogRequestId: RefObject<number>;
}

export function createModelSelection({ stateRef, dispatch, client, derived, catalogRequestId }: ModelSelectionDeps) {
  /** Nothing while the conversation loads or a run is active: the run keeps the model it started with. */
  async function changeModel(profileId: string, modelId: string): Promise<void> {
    const { conversation, isLoadingConversation } = stateRef.current;
    if (!conversation || isLoadingConversation || derived().runActive) return;
    dispatch({ type: "SET", key: "isChangingModel", value: true });
    dispatch({ type: "SET", key: "notice", value: null });
    try {
      const changed = await client.setConversationModel(conversation.conversation.id, { model_profile_id: profileId, model_id: modelId });
      const patch = { ...changed, id: changed.id ?? conversation.conversation.id };
      mergeIntoOpenDetail(dispatch, patch);
      mergeIntoVisibleList(dispatch, patch);
    } catch (error) {
      showError(dispatch, error);
    } finally {
      dispatch({ type: "SET", key: "isChangingModel", value: false });
    }
  }

  /** A capability the settings or the composer saved; a catalog load still in flight would overwrite it. */
  function upsertModelCapability(profileId: string, capability: ModelCapability): void {
    catalogRequestId.current += 1;
    const baseUrl = stateRef.current.profiles.find((profile) => profile.id === profileId)?.base_url ?? "";
    dispatch({ type: "UPSERT_MODEL_CAPABILITY", profileId, baseUrl, capability });
  }

  /** Rejects with the failure, after showing it, so that the composer's control can go back. */
  async function saveVisionState(profileId: string, modelId: string, visionState: VisionState): Promise<void> {
    const known = stateRef.current.catalogs.get(profileId)?.capabilities.find((capability) => capability.model_id === modelId);
    try {
      const saved = await client.saveModelCapability(profileId, {
        model_id: modelId,
        context_window: known?.context_window ?? null,
        vision_state: visionState,
      });
      upsertModelCapability(profileId, saved);
    } catch (error) {
      showError(dispatch, error);
      throw error;
    }
  }

  return { changeModel, upsertModelCapability, saveVisionState };
}
