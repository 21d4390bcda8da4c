import type { ModelCatalog, ModelProfile } from "../../foundation/runtime";
import { catalogOf, storedProfile } from "./testProfiles";
import { isOpenAiCompatible, presetBaseUrl, providerPreset } from "./modelProviderPresets";
import { catalogWithProfileModel, profileDraft, type ProfileFields } from "./profileBodies";

describe("the provider presets", () => {
  it.each([
    ["openai_compatible", "OpenAI-compatible", ""],
    ["anthropic", "Anthropic", "https://api.anthropic.com"],
    ["google_genai", "Gemini", "https://generativelanguage.googleapis.com"],
    ["mistral", "OpenAI-compatible", ""],
  ])("%s has the default name %s and the API URL %j", (id, name, url) => {
    expect(providerPreset(id).defaultName).toBe(name);
    expect(presetBaseUrl(id)).toBe(url);
  });

  it("gives an example https placeholder ending in /v1 for OpenAI-compatible endpoints only", () => {
    expect(providerPreset("openai_compatible").apiUrlPlaceholder).toMatch(/^https:\/\/.+\/v1$/);
    expect(isOpenAiCompatible("openai_compatible")).toBe(true);
    expect(isOpenAiCompatible("anthropic")).toBe(false);
  });
});

const catalog = (models: string[]) => catalogOf(models);

describe("catalogWithProfileModel", () => {
  it.each<[string, ModelProfile | undefined, ModelCatalog | null, ModelCatalog | null]>([
    ["no profile", undefined, catalog(["a"]), catalog(["a"])],
    ["no profile and no catalog", undefined, null, null],
    ["a blank model", storedProfile({ model: "  " }), catalog(["a"]), catalog(["a"])],
    ["no catalog", storedProfile(), null, { base_url: "https://gateway.test/v1", models: ["chat-large"], capabilities: [] }],
    ["the model already listed", storedProfile({ model: "b" }), catalog(["a", "b"]), catalog(["a", "b"])],
    ["the model put in front", storedProfile({ model: " c " }), catalog(["a", "b"]), catalog(["c", "a", "b"])],
  ])("with %s", (_, profile, given, expected) => {
    expect(catalogWithProfileModel(profile, given)).toEqual(expected);
  });
});

describe("the profile draft", () => {
  const fields: ProfileFields = {
    provider: "openai_compatible",
    name: "  My gateway ",
    baseUrl: " https://gateway.test/v1 ",
    model: " chat-large ",
    requestProtocol: "responses",
    transportMode: "proxy",
    proxyUrl: " http://127.0.0.1:7890 ",
  };

  it("sends the members in order, trimmed, with the key as typed", () => {
    const draft = profileDraft(fields, "p1", " sk-typed ");
    expect(Object.keys(draft)).toEqual([
      "id",
      "name",
      "provider",
      "model",
      "base_url",
      "api_key",
      "temperature",
      "request_protocol",
      "transport_mode",
      "proxy_url",
    ]);
    expect(draft).toEqual({
      id: "p1",
      name: "My gateway",
      provider: "openai_compatible",
      model: "chat-large",
      base_url: "https://gateway.test/v1",
      api_key: " sk-typed ",
      temperature: 0.2,
      request_protocol: "responses",
      transport_mode: "proxy",
      proxy_url: "http://127.0.0.1:7890",
    });
  });

  it.each([
    ["a blank name becomes the preset's", { name: "  ", provider: "anthropic" as const }, { name: "Anthropic" }],
    ["another provider speaks its own protocol", { provider: "google_genai" as const }, { request_protocol: "provider_native" }],
    ["a route other than a proxy sends no proxy URL", { transportMode: "direct" as const }, { proxy_url: "" }],
  ])("%s", (_, change, expected) => {
    expect(profileDraft({ ...fields, ...change }, undefined, undefined)).toMatchObject(expected);
  });

  it("leaves out the id without a stored profile and the key when none was typed", () => {
    const draft = profileDraft(fields, undefined, undefined);
    expect(draft).not.toHaveProperty("id");
    expect(draft).not.toHaveProperty("api_key");
    expect(profileDraft(fields, undefined, "")).not.toHaveProperty("api_key");
  });
});
