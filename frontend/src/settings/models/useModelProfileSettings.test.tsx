import { act, renderHook, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { type ModelCatalog, type ModelProfile, type ModelProfileWrite, RuntimeClient } from "../../foundation/runtime";
import { capabilityOf, catalogOf, storedProfile } from "./testProfiles";
import { useModelProfileSettings } from "./useModelProfileSettings";

afterEach(() => vi.restoreAllMocks());

/** What the runtime holds; the workspace reads it again on every `onSaved`, unless the read fails. */
interface Runtime {
  profiles: ModelProfile[];
  catalogs: Map<string, ModelCatalog>;
  reloadFails: boolean;
}

function useWorkspace(runtime: Runtime) {
  const [shown, setShown] = useState(() => ({ profiles: [...runtime.profiles], catalogs: new Map(runtime.catalogs) }));
  return useModelProfileSettings({
    ...shown,
    async onSaved() {
      if (runtime.reloadFails) throw new Error("Cannot read the profiles");
      setShown({ profiles: [...runtime.profiles], catalogs: new Map(runtime.catalogs) });
    },
    onModelCapabilitySaved() {},
  });
}

async function openModels(runtime: Runtime) {
  vi.spyOn(RuntimeClient, "profileModels").mockImplementation(async (id) => runtime.catalogs.get(id)!);
  const hook = renderHook(() => useWorkspace(runtime));
  await waitFor(() => expect(hook.result.current.form.catalogLoading).toBe(false));
  return hook;
}

describe("choosing the model by adding or removing one on a stored profile", () => {
  it("selects a model added by hand, also after the reload of profiles and catalogs", async () => {
    const runtime: Runtime = { profiles: [storedProfile()], catalogs: new Map([["p1", catalogOf(["chat-large"])]]), reloadFails: false };
    const hook = await openModels(runtime);
    vi.spyOn(RuntimeClient, "saveModelCapability").mockImplementation(async (_id, body) => {
      runtime.catalogs.set("p1", catalogOf(["chat-large", body.model_id], [capabilityOf(body.model_id, { source: "manual" })]));
      return capabilityOf(body.model_id, { source: "manual" });
    });
    act(() => hook.result.current.typeManualModel("chat-extra"));
    await act(() => hook.result.current.addModel());
    await waitFor(() => expect(hook.result.current.form.catalogLoading).toBe(false));
    expect(hook.result.current.form.model).toBe("chat-extra");
    expect(hook.result.current.form.draftCatalog?.models).toEqual(["chat-large", "chat-extra"]);
  });

  it("moves to the next model when the form's model is removed, also after the reload", async () => {
    const runtime: Runtime = {
      profiles: [storedProfile()],
      catalogs: new Map([["p1", catalogOf(["chat-large", "chat-small"])]]),
      reloadFails: false,
    };
    const hook = await openModels(runtime);
    vi.spyOn(RuntimeClient, "deleteModelCapability").mockImplementation(async () => {
      runtime.catalogs.set("p1", catalogOf(["chat-small"]));
      return catalogOf(["chat-small"]);
    });
    await act(() => hook.result.current.removeModel());
    await waitFor(() => expect(hook.result.current.form.catalogLoading).toBe(false));
    expect(hook.result.current.form.model).toBe("chat-small");
    expect(hook.result.current.form.draftCatalog?.models).toEqual(["chat-small"]);
  });
});

describe("saving a new profile", () => {
  it("updates the created profile on a second save when the reload after the first failed", async () => {
    const runtime: Runtime = { profiles: [], catalogs: new Map(), reloadFails: true };
    const hook = await openModels(runtime);
    const bodies: ModelProfileWrite[] = [];
    vi.spyOn(RuntimeClient, "saveProfile").mockImplementation(async (body) => {
      bodies.push(body);
      return storedProfile({ id: "created", name: body.name, model: body.model, base_url: body.base_url, api_key_configured: true });
    });
    act(() => hook.result.current.edit("baseUrl", "https://gateway.test/v1"));
    act(() => hook.result.current.typeManualModel("chat-large"));
    await act(() => hook.result.current.addModel());
    await act(() => hook.result.current.save());
    expect(hook.result.current.form.error).toBe("Cannot read the profiles");
    await act(() => hook.result.current.save());
    expect(bodies.map((body) => body.id)).toEqual([undefined, "created"]);
  });
});
