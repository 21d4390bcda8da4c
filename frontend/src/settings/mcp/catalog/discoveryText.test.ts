import { describe, expect, it } from "vitest";
import { createI18nValue } from "../../../foundation/i18n/i18nContext";
import type { ShownDiscovery } from "../mcpPageState";
import { connectionOwner, connectionStatus } from "../connections/connectionText";
import { connection, discovery } from "../testing/mcpTesting";
import { catalogTabLabel, discoveryDateText, discoveryStatusKey } from "./discoveryText";

const english = createI18nValue("en-US", "en-US", () => {});
const chinese = createI18nValue("zh-CN", "zh-CN", () => {});
const withLists = (status: string, persisted?: boolean): ShownDiscovery => ({ reply: discovery({ status }), persisted });
const withoutLists = (status: string): ShownDiscovery => ({ reply: discovery({ status, discovery: undefined as never }) });

describe("discovery status", () => {
  it.each<[string, ShownDiscovery | null, string, string]>([
    ["a test result of a stale catalog", withLists("stale", false), "Connection test result", "MCP capability catalog (3)"],
    ["a refreshed catalog", withLists("ready", true), "Catalog available", "MCP capability catalog (3)"],
    ["a loaded stale catalog", withLists("stale"), "Catalog is stale", "MCP capability catalog (3)"],
    ["a loaded current catalog", withLists("ready"), "Catalog available", "MCP capability catalog (3)"],
    ["a stale status without lists", withoutLists("stale"), "Catalog is stale", "MCP capability catalog"],
    ["no catalog", null, "Not refreshed", "MCP capability catalog"],
  ])("%s", (_, shown, status, tab) => {
    expect(english.t(discoveryStatusKey(shown))).toBe(status);
    expect(catalogTabLabel(shown, english)).toBe(tab);
  });

  it.each<[string, string | undefined, string]>([
    ["an empty time", "", "Not persisted"],
    ["an absent time", undefined, "Not persisted"],
    ["a time that does not parse", "yesterday-ish", "yesterday-ish"],
    ["a time", "2026-03-04T10:20:00Z", `Discovered ${new Intl.DateTimeFormat("en-US").format(new Date("2026-03-04T10:20:00Z"))}`],
  ])("date text of %s", (_, value, expected) => {
    expect(discoveryDateText(value, english)).toBe(expected);
  });
});

describe("connection text", () => {
  it.each<[string, Parameters<typeof connection>[0], string, string]>([
    ["a project-shared connection", { reuse_scope: "project" }, "Shared by project: Atlas", "Active · Healthy"],
    ["a chat without title", { reuse_scope: "conversation", state: "idle", healthy: false }, "Chat session · Atlas", "Idle · Unhealthy"],
    ["a titled chat", { reuse_scope: "conversation", conversation_title: "Plans", state: "draining" }, "Plans · Atlas", "Closing after active Runs finish · Healthy"],
    ["an unknown state", { state: "paused" as never }, "Shared by project: Atlas", "paused · Healthy"],
  ])("%s", (_, change, owner, status) => {
    expect(connectionOwner(connection(change), english.t)).toBe(owner);
    expect(connectionStatus(connection(change), english.t)).toBe(status);
  });

  it("names an untitled chat in Chinese", () => {
    expect(connectionOwner(connection({ reuse_scope: "conversation" }), chinese.t)).toBe(
      chinese.t("mcp.conversationConnectionOwner", { title: chinese.t("mcp.unknownConversation"), project: "Atlas" }),
    );
  });
});
