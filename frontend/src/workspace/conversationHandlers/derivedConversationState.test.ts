import { describe, expect, it } from "vitest";
import type { ModelCatalog } from "../../foundation/runtime";
import { capability, conversation, detail, modelProfile, stateWith } from "../../foundation/workspace/testing/workspaceFixtures";
import { message, runOf } from "../runs/testing/runFixtures";
import {
  contextCapabilityKey,
  conversationRevision,
  defaultProfile,
  deriveConversationState,
  modelIdsByProfile,
  selectedModelId,
} from "./derivedConversationState";

const catalog = (models: string[], capabilityIds: string[] = []): ModelCatalog => ({
  base_url: "https://models.example/v1",
  models,
  capabilities: capabilityIds.map((id) => capability(id)),
});

describe("defaultProfile", () => {
  it.each([
    ["the first marked default", [modelProfile("a"), modelProfile("b", { is_default: true }), modelProfile("c", { is_default: true })], "b"],
    ["the first when none is marked", [modelProfile("a"), modelProfile("b")], "a"],
    ["none without profiles", [], null],
  ])("%s", (_title, profiles, expected) => {
    expect(defaultProfile(profiles)?.id ?? null).toBe(expected);
  });
});

describe("modelIdsByProfile", () => {
  const profiles = [modelProfile("mp1", { model: "base" }), modelProfile("mp2", { model: "" })];
  const catalogs = new Map([
    ["mp1", catalog(["listed", "base", ""], ["tuned", "listed"])],
    ["mp2", catalog(["other"])],
  ]);

  it.each([
    ["profile model, catalog models, capability ids, no empties or repeats", null, { mp1: ["base", "listed", "tuned"], mp2: ["other"] }],
    [
      "the conversation's model first for the profile it uses",
      conversation("c1", { model_profile_id: "mp1", model_id: "tuned" }),
      { mp1: ["tuned", "base", "listed"], mp2: ["other"] },
    ],
    [
      "a model the catalog does not know, first",
      conversation("c1", { model_profile_id: "mp2", model_id: "custom" }),
      { mp1: ["base", "listed", "tuned"], mp2: ["custom", "other"] },
    ],
    ["no model id: nothing put first", conversation("c1", { model_profile_id: "mp1", model_id: null }), { mp1: ["base", "listed", "tuned"], mp2: ["other"] }],
  ])("%s", (_title, open, expected) => {
    expect(Object.fromEntries(modelIdsByProfile(profiles, catalogs, open))).toEqual(expected);
  });
});

describe("selectedModelId", () => {
  const withModel = modelProfile("mp1", { model: "base" });
  const withoutModel = modelProfile("mp1", { model: "" });
  const ids = new Map([["mp1", ["first", "second"]]]);
  it.each([
    ["the conversation's model on its own profile", withModel, conversation("c1", { model_profile_id: "mp1", model_id: "chosen" }), "chosen"],
    ["its profile's model when it names none", withModel, conversation("c1", { model_profile_id: "mp1", model_id: null }), "base"],
    ["the first listed when neither names one", withoutModel, conversation("c1", { model_profile_id: "mp1", model_id: null }), "first"],
    ["the profile's model when the conversation names another profile", withModel, conversation("c1", { model_profile_id: "gone", model_id: "chosen" }), "base"],
    ["the first listed for a conversation without a profile", withoutModel, conversation("c1"), "first"],
    ["empty without a profile", null, conversation("c1"), ""],
  ])("%s", (_title, profile, open, expected) => {
    expect(selectedModelId(profile, open, ids)).toBe(expected);
  });

  it("empty when the profile lists nothing", () => {
    expect(selectedModelId(withoutModel, null, new Map())).toBe("");
  });
});

describe("contextCapabilityKey", () => {
  it.each([
    ["a known capability", { ...capability("m", 32000), vision_state: "supported" as const, updated_at: "2025-02-01T00:00:00Z" }, '["mp1","m",32000,"supported","user","2025-02-01T00:00:00Z"]'],
    ["no capability", null, '["mp1","m",null,"unknown",null,null]'],
  ])("%s", (_title, known, expected) => {
    expect(contextCapabilityKey("mp1", "m", known)).toBe(expected);
  });
});

describe("conversationRevision", () => {
  it("joins the message count, the last message's id, state and length, and the active run's status", () => {
    const open = detail(conversation("c1"), { messages: [message("m1", "user"), message("m2", "assistant", { content: "four", state: "streaming" })] });
    expect(conversationRevision(open, runOf("r1", "running"))).toBe("2:m2:streaming:4:running");
    expect(conversationRevision(null, null)).toBe("0::::");
  });
});

describe("deriveConversationState", () => {
  const running = detail(conversation("c1", { active_run_status: "running" }), { runs: [runOf("r2", "queued"), runOf("r1", "running")] });

  it.each([
    ["the followed run of the selected conversation", { activeRunIdsByConversation: new Map([["c1", "r2"]]) }, "r2", true],
    ["else the detail's current active run", {}, "r1", true],
    ["none while another conversation is selected", { selectedConversationId: "c9" }, null, false],
  ])("active run id: %s", (_title, fields, runId, runActive) => {
    const derived = deriveConversationState(stateWith({ conversation: running, selectedConversationId: "c1", ...fields }), new Map());
    expect(derived.activeRunId).toBe(runId);
    expect(derived.runActive).toBe(runActive);
  });

  it("counts the conversation's stored run status and the marked conversations as run-active", () => {
    const idle = detail(conversation("c1"));
    const base = { conversation: idle, selectedConversationId: "c1" };
    expect(deriveConversationState(stateWith(base), new Map()).runActive).toBe(false);
    expect(deriveConversationState(stateWith({ ...base, runningConversationIds: new Set(["c1"]) }), new Map()).runActive).toBe(true);
    const waiting = detail(conversation("c1", { active_run_status: "waiting_approval" }));
    expect(deriveConversationState(stateWith({ ...base, conversation: waiting }), new Map()).runActive).toBe(true);
  });

  it("takes the stored composer state of the open conversation, else the defaults with the web defaults", () => {
    const base = stateWith({ conversation: detail(conversation("c1")), webCapabilityDefaults: { webSearchEnabled: true, webResearchEnabled: false } });
    expect(deriveConversationState(base, new Map()).sessionState).toEqual({
      draft: "",
      selectedMcpRefs: [],
      webSearchEnabled: true,
      webResearchEnabled: false,
    });
    const stored = { draft: "half", selectedMcpRefs: ["mcp:x"], webSearchEnabled: false, webResearchEnabled: true };
    expect(deriveConversationState(base, new Map([["c1", stored]])).sessionState).toBe(stored);
  });

  it("finds the selected model's capability and whether it takes images", () => {
    const profiles = [modelProfile("mp1", { model: "vision", is_default: true })];
    const catalogs = new Map([["mp1", { ...catalog([]), capabilities: [{ ...capability("vision", 8000), vision_state: "supported" as const }] }]]);
    const derived = deriveConversationState(stateWith({ conversation: detail(conversation("c1")), profiles, catalogs }), new Map());
    expect(derived.selectedProfile?.id).toBe("mp1");
    expect(derived.selectedModelId).toBe("vision");
    expect(derived.selectedModelCapability?.context_window).toBe(8000);
    expect(derived.visionSupported).toBe(true);
  });
});
