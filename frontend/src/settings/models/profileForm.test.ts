import type { ModelProfile } from "../../foundation/runtime";
import {
  canRefresh,
  canSave,
  capabilityModelIds,
  initialProfileForm,
  initialSelection,
  type ProfileFormAction,
  profileFormReducer,
  profileSaveBody,
  type ProfileFormState,
} from "./profileForm";
import { capabilityOf, catalogOf, storedProfile } from "./testProfiles";

const run = (state: ProfileFormState, ...actions: ProfileFormAction[]) => actions.reduce(profileFormReducer, state);

/** A form loaded from the stored profile, its catalog read answered with `models`. */
function loadedForm(profile: ModelProfile = storedProfile(), models: string[] = ["chat-large", "chat-small"]): ProfileFormState {
  const read = {};
  return run(
    initialProfileForm([profile]),
    { type: "load", profile, cachedCatalog: undefined, read },
    { type: "catalogRead", read, profile, catalog: catalogOf(models) },
    { type: "catalogReadEnded", read },
  );
}

/** A blank new connection, as with no profiles at all. */
const newForm = () => run(initialProfileForm([]), { type: "startNew" });

const refreshed = (state: ProfileFormState, catalog = catalogOf(["m1", "m2", "m3"])) => {
  const refresh = {};
  return run(state, { type: "refreshStarted", refresh }, { type: "refreshed", refresh, catalog }, { type: "refreshEnded" });
};

describe("the initial selection", () => {
  it.each<[string, ModelProfile[], string | null]>([
    ["the default profile", [storedProfile({ id: "a", is_default: false }), storedProfile({ id: "b", is_default: true })], "b"],
    ["the first without a default", [storedProfile({ id: "a", is_default: false }), storedProfile({ id: "b", is_default: false })], "a"],
    ["none without profiles", [], null],
  ])("is %s", (_, profiles, id) => {
    expect(initialSelection(profiles)).toBe(id);
  });
});

describe("loading the selected profile", () => {
  it("takes the stored fields, the key's stamp and the catalog with the profile's model", () => {
    const profile = storedProfile({ model: "chat-x", transport_mode: "proxy", proxy_url: "http://p.test:1" });
    const form = loadedForm(profile, ["chat-large"]);
    expect(form).toMatchObject({
      provider: "openai_compatible",
      name: "Gateway",
      baseUrl: "https://gateway.test/v1",
      model: "chat-x",
      keyStamp: { configured: true, length: 12 },
      transportMode: "proxy",
      proxyUrl: "http://p.test:1",
      catalogLoading: false,
      catalogFromRefresh: false,
    });
    expect(form.draftCatalog?.models).toEqual(["chat-x", "chat-large"]);
  });

  it.each<[string, (state: ProfileFormState) => ProfileFormState, ModelProfile | undefined]>([
    ["while edited", (state) => run(state, { type: "edit", field: "name", value: "Mine", stored: true }), storedProfile({ name: "Other" })],
    ["while new without a selection", () => newForm(), undefined],
  ])("is skipped %s", (_, prepare, profile) => {
    const before = prepare(loadedForm());
    expect(run(before, { type: "load", profile, cachedCatalog: undefined, read: {} })).toBe(before);
  });

  it("drops a catalog read that a later load replaced, and keeps the cached catalog on a failed read", () => {
    const profile = storedProfile();
    const first = {};
    const second = {};
    const form = run(
      initialProfileForm([profile]),
      { type: "load", profile, cachedCatalog: undefined, read: first },
      { type: "load", profile, cachedCatalog: catalogOf(["cached"]), read: second },
      { type: "catalogRead", read: first, profile, catalog: catalogOf(["stale"]) },
      { type: "catalogReadEnded", read: first },
    );
    expect(form.draftCatalog?.models).toEqual(["chat-large", "cached"]);
    expect(form.catalogLoading).toBe(true);
    expect(run(form, { type: "catalogReadEnded", read: second }).catalogLoading).toBe(false);
  });

  it("without a stored profile is a blank new connection", () => {
    const form = run(loadedForm(), { type: "removed", nextId: null }, { type: "load", profile: undefined, cachedCatalog: undefined, read: {} });
    expect(form).toMatchObject({ name: "OpenAI-compatible", baseUrl: "", model: "", draftCatalog: null, catalogLoading: false });
    expect(form.keyStamp).toEqual({ configured: false, length: 0 });
  });
});

describe("choosing profiles and providers", () => {
  it("a list click ends the new and edited states and waits for the catalog", () => {
    const form = run(newForm(), { type: "edit", field: "name", value: "x", stored: false }, { type: "select", id: "p2" });
    expect(form).toMatchObject({ selectedId: "p2", newProfile: false, edited: false, draftCatalog: null, catalogLoading: true });
  });

  it("starts a new OpenAI-compatible connection", () => {
    const form = run(loadedForm(), { type: "startNew" });
    expect(form).toMatchObject({
      selectedId: null,
      newProfile: true,
      edited: false,
      provider: "openai_compatible",
      name: "OpenAI-compatible",
      baseUrl: "",
      model: "",
      requestProtocol: "chat_completions",
      transportMode: "system",
      draftCatalog: null,
      keyStamp: { configured: false, length: 0 },
    });
  });

  it.each([
    ["renames a preset name", "OpenAI-compatible", "Anthropic"],
    ["renames a blank name", "  ", "Anthropic"],
    ["keeps a custom name", "Work Claude", "Work Claude"],
  ])("the provider change %s", (_, name, expected) => {
    const before = run(newForm(), { type: "edit", field: "name", value: name, stored: false });
    const form = run(before, { type: "changeProvider", provider: "anthropic" });
    expect(form).toMatchObject({
      name: expected,
      provider: "anthropic",
      baseUrl: "https://api.anthropic.com",
      requestProtocol: "provider_native",
      edited: true,
      model: "",
      draftCatalog: null,
    });
    expect(form.keyStamp).toBe(before.keyStamp);
  });
});

describe("editing fields", () => {
  it.each([
    ["the API URL", "baseUrl"],
    ["the route", "transportMode"],
    ["the proxy URL", "proxyUrl"],
  ] as const)("editing %s after a refresh ends the refreshed list; a new profile also loses the list and the model", (_, field) => {
    const stored = run(refreshed(loadedForm()), { type: "edit", field, value: "direct", stored: true });
    expect(stored).toMatchObject({ catalogFromRefresh: false, edited: true });
    expect(stored.draftCatalog?.models).toEqual(["m1", "m2", "m3"]);
    const fresh = run(refreshed(newForm()), { type: "edit", field, value: "direct", stored: false });
    expect(fresh).toMatchObject({ catalogFromRefresh: false, draftCatalog: null, model: "" });
  });

  it("typing a key ends the refreshed list and the detection note", () => {
    const detection = {};
    const form = run(
      refreshed(newForm()),
      { type: "detectionStarted", detection },
      { type: "detected", detection, reply: { request_protocol: "responses", outcome: "both" }, undetermined: "" },
      { type: "keyTyped", stored: false },
    );
    expect(form).toMatchObject({ catalogFromRefresh: false, detectionNote: null, draftCatalog: null, model: "", edited: true });
  });

  it.each<[string, ProfileFormAction]>([
    ["an API URL edit", { type: "edit", field: "baseUrl", value: "https://other.test/v1", stored: true }],
    ["a model change", { type: "edit", field: "model", value: "chat-small", stored: true }],
    ["a change of the key field", { type: "keyChanged" }],
    ["another selection", { type: "select", id: "p2" }],
  ])("a detection answered after %s is dropped and Detect is enabled again", (_, change) => {
    const detection = {};
    const form = run(
      loadedForm(),
      { type: "detectionStarted", detection },
      change,
      { type: "detected", detection, reply: { request_protocol: "responses", outcome: "both" }, undetermined: "" },
    );
    expect(form).toMatchObject({ detecting: false, requestProtocol: "chat_completions", detectionNote: null });
  });

  it("a name edit does not abandon a detection", () => {
    const detection = {};
    const form = run(loadedForm(), { type: "detectionStarted", detection }, { type: "edit", field: "name", value: "N", stored: true });
    expect(form.detecting).toBe(true);
  });
});

describe("detection replies", () => {
  it.each([
    [{ request_protocol: "responses" as const, outcome: "both" }, "responses", { protocol: "responses", outcome: "both" }, null],
    [{ request_protocol: "chat_completions" as const, outcome: "chat_completions" }, "chat_completions", { protocol: "chat_completions", outcome: "chat_completions" }, null],
    [{ request_protocol: "" as const, outcome: "none" }, "responses", null, "undetermined"],
  ])("%j sets the protocol, the note and the error", (reply, protocol, note, error) => {
    const detection = {};
    const form = run(
      loadedForm(storedProfile({ request_protocol: "responses" })),
      { type: "detectionStarted", detection },
      { type: "detected", detection, reply, undetermined: "undetermined" },
    );
    expect(form).toMatchObject({ requestProtocol: protocol, detectionNote: note, error, detecting: false });
  });
});

describe("refreshing the model list", () => {
  it.each([
    ["an empty model", "", "m1"],
    ["an unlisted model", "other", "m1"],
    ["a listed model", "m2", "m2"],
  ])("with %s chooses %s, raises the sync token and marks the list as refreshed", (_, model, expected) => {
    const form = refreshed(run(newForm(), { type: "edit", field: "model", value: model, stored: false }));
    expect(form).toMatchObject({ model: expected, refreshes: 1, catalogFromRefresh: true, refreshing: false });
  });

  it.each<[string, ProfileFormAction]>([
    ["another profile was selected", { type: "select", id: "p2" }],
    ["a new profile was started", { type: "startNew" }],
    ["the provider changed", { type: "changeProvider", provider: "google_genai" }],
  ])("drops a reply that arrives after %s", (_, change) => {
    const refresh = {};
    const before = run(loadedForm(), { type: "refreshStarted", refresh }, change);
    const form = run(
      before,
      { type: "refreshed", refresh, catalog: catalogOf(["late"]) },
      { type: "refreshFailed", refresh, message: "late failure" },
      { type: "refreshEnded" },
    );
    expect(form).toEqual({ ...before, refreshing: false, refresh: null });
  });
});

describe("the model list", () => {
  it("merges a stored model's capability into the models the form names when there is no catalog", () => {
    const profile = storedProfile({ model: "chat-large" });
    const form = run(
      { ...loadedForm(profile), draftCatalog: null, model: "chat-x" },
      { type: "capabilityMerged", capability: capabilityOf("added"), stored: profile },
    );
    expect(form.draftCatalog?.models).toEqual(["chat-large", "chat-x", "added"]);
    expect(capabilityModelIds(form)).toEqual(["chat-large", "chat-x", "added"]);
  });

  it("adds a model to a new profile's draft once, and removes it again", () => {
    const added = run(
      newForm(),
      { type: "manualModelTyped", text: " gpt-x " },
      { type: "draftModelAdded", id: "gpt-x" },
      { type: "draftModelAdded", id: "gpt-x" },
      { type: "manualModelAdded", id: "gpt-x" },
    );
    expect(added.draftCatalog?.models).toEqual(["gpt-x"]);
    expect(added.draftCatalog?.capabilities).toEqual([
      { model_id: "gpt-x", context_window: null, vision_state: "unknown", source: "manual", vision_source: "manual" },
    ]);
    expect(added).toMatchObject({ model: "gpt-x", manualModelId: "" });
    // Text typed into the manual input while a removal ends stays.
    const removed = run(
      added,
      { type: "manualModelTyped", text: "next" },
      { type: "draftModelRemoved", id: "gpt-x" },
      { type: "modelChosen", id: "" },
    );
    expect(removed.draftCatalog).toEqual({ base_url: "", models: [], capabilities: [] });
    expect(removed).toMatchObject({ model: "", manualModelId: "next" });
  });

  it("a duplicate selects the listed id and empties the input", () => {
    const form = run(loadedForm(), { type: "manualModelTyped", text: " chat-small " }, { type: "duplicateModel", id: "chat-small", message: "dup" });
    expect(form).toMatchObject({ model: "chat-small", manualModelId: "", error: "dup" });
  });
});

describe("what may be refreshed and saved", () => {
  const masked = { masked: true, text: "************" };
  const typed = { masked: false, text: "sk-new" };
  const empty = { masked: false, text: "  " };
  it.each([
    ["a stored key", loadedForm(), masked, storedProfile(), true],
    ["a masked field without a stored key", loadedForm(), masked, storedProfile({ api_key_configured: false }), false],
    ["a typed key", newForm(), typed, undefined, true],
    ["an empty key", loadedForm(), empty, storedProfile(), false],
  ])("refresh with %s", (_, form, key, stored, expected) => {
    const withUrl = form.baseUrl ? form : run(form, { type: "edit", field: "baseUrl", value: "https://x.test/v1", stored: false });
    expect(canRefresh(withUrl, key, stored)).toBe(expected);
  });

  it("refresh needs an API URL", () => {
    expect(canRefresh(newForm(), typed, undefined)).toBe(false);
    expect(canRefresh(run(newForm(), { type: "edit", field: "baseUrl", value: "https://x.test/v1", stored: false }), typed, undefined)).toBe(true);
  });

  it.each([
    ["a stored profile with a model", loadedForm(), storedProfile(), true],
    ["a new OpenAI-compatible profile with an empty list", run(newForm(), { type: "edit", field: "model", value: "m", stored: false }), undefined, false],
    ["a new OpenAI-compatible profile after a refresh", refreshed(newForm()), undefined, true],
    ["a new Anthropic profile with a typed model", run(newForm(), { type: "changeProvider", provider: "anthropic" }, { type: "edit", field: "model", value: "claude", stored: false }), undefined, true],
    ["no model", run(loadedForm(), { type: "edit", field: "model", value: " ", stored: true }), storedProfile(), false],
  ])("save with %s", (_, form, stored, expected) => {
    expect(canSave(form, stored)).toBe(expected);
  });
});

describe("the save body", () => {
  it("of an unchanged stored profile sends its id and neither a key nor discovered models", () => {
    const body = profileSaveBody(loadedForm(), storedProfile(), 1, undefined);
    expect(body).toMatchObject({ id: "p1", is_default: true });
    expect(body).not.toHaveProperty("api_key");
    expect(body).not.toHaveProperty("discovered_models");
  });

  it("after a refresh of three models sends each with what the endpoint advertised", () => {
    const catalog = catalogOf(["m1", "m2", "m3"], [capabilityOf("m2", { context_window: 32768, vision_state: "supported" }), capabilityOf("m3")]);
    const body = profileSaveBody(refreshed(newForm(), catalog), undefined, 0, "sk-test-0001");
    expect(body.discovered_models).toEqual([
      { model_id: "m1", context_window: null, vision_input: null },
      { model_id: "m2", context_window: 32768, vision_input: true },
      { model_id: "m3", context_window: null, vision_input: null },
    ]);
    expect(body).toMatchObject({ is_default: true, api_key: "sk-test-0001", model: "m1" });
    expect(body).not.toHaveProperty("id");
  });

  it("sends no discovered models once the API URL was edited after the refresh", () => {
    const form = run(refreshed(loadedForm()), { type: "edit", field: "baseUrl", value: "https://other.test/v1", stored: true });
    expect(profileSaveBody(form, storedProfile(), 1, undefined)).not.toHaveProperty("discovered_models");
  });

  it.each([
    ["the first profile", undefined, 0, true],
    ["a new profile among others", undefined, 2, false],
    ["a stored default", storedProfile({ is_default: true }), 2, true],
    ["a stored profile that is not the default", storedProfile({ is_default: false }), 2, false],
  ])("marks %s as default: %s", (_, stored, count, expected) => {
    const form = stored ? loadedForm(stored) : refreshed(newForm());
    expect(profileSaveBody(form, stored, count, undefined).is_default).toBe(expected);
  });
});
