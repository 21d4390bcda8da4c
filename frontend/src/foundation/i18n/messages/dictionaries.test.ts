import { describe, expect, it } from "vitest";
import { PRODUCT_CONFIG } from "../../productConfig";
import { enUS } from "./en-US";
import { messagesByLocale } from ".";
import { zhCN } from "./zh-CN";

const keyPrefixes = "auth|common|workspace|chat|settings|agents|schedules|mcp|skills|preview|mobile";
const quotedKeyPattern = new RegExp(`["'\`]((?:${keyPrefixes})\\.[A-Za-z][A-Za-z0-9]*(?:\\.[A-Za-z][A-Za-z0-9]*)?)["'\`]`, "g");

function placeholdersOf(text: string): string[] {
  return [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1]!))].sort();
}

// The runtime client speaks the runtime's protocol, whose event names look like keys; it shows no text.
const sources = import.meta.glob<string>(["/src/**/*.{ts,tsx}", "!/src/**/*.test.{ts,tsx}", "!**/i18n/messages/**", "!/src/foundation/runtime/**"], {
  query: "?raw",
  import: "default",
  eager: true,
});

describe("the dictionaries", () => {
  const english = Object.entries(enUS);

  it("hold the same keys in the same order", () => {
    expect(Object.keys(zhCN)).toEqual(Object.keys(enUS));
  });

  it("are grouped by prefix in the fixed group order", () => {
    const prefixes = Object.keys(enUS).map((key) => key.split(".")[0]);
    const runs = prefixes.filter((prefix, index) => prefix !== prefixes[index - 1]);
    expect(runs).toEqual(["common", "workspace", "chat", "settings", "agents", "schedules", "mcp", "skills", "preview", "mobile"]);
  });

  it("have no empty text and no markup", () => {
    for (const dictionary of Object.values(messagesByLocale)) {
      for (const [key, text] of Object.entries(dictionary)) {
        expect(text.trim(), key).not.toBe("");
        expect(text, key).not.toMatch(/<\/?[A-Za-z]/);
      }
    }
  });

  it("name the product only through its placeholders", () => {
    const names = [PRODUCT_CONFIG.productName, PRODUCT_CONFIG.migration.legacyProductName].map((name) => name.toLowerCase());
    for (const dictionary of Object.values(messagesByLocale)) {
      for (const [key, text] of Object.entries(dictionary)) {
        for (const name of names) expect(text.toLowerCase(), key).not.toContain(name);
      }
    }
  });

  it("give every Chinese text exactly the placeholders of its English text", () => {
    const mismatches = english.filter(([key, text]) => {
      const chinese = (zhCN as Record<string, string>)[key] ?? "";
      return placeholdersOf(chinese).join() !== placeholdersOf(text).join();
    });
    expect(mismatches).toEqual([]);
  });

  it.each([
    ["chat.startingRuntime", "Starting the Runtime", "正在启动运行时"],
    ["workspace.deleteChatDescription", "{name} and its local chat history will be permanently removed.", "{name}及其本地聊天历史将被永久删除。"],
    [
      "workspace.scheduleCreated",
      "Scheduled task “{name}” created; it will run in its own chat when the time comes.",
      "已创建定时任务「{name}」，到点会在它自己的聊天里运行。",
    ],
    ["common.saving", "Saving...", "正在保存..."],
    ["settings.coral", "Ocean", "海蓝"],
    ["workspace.chats", "CHATS", "聊天"],
    ["workspace.projects", "PROJECTS", "项目"],
    ["agents.title", "Agents", "Agents"],
    ["chat.assistant", "{productNameUpper}", "{productNameUpper}"],
    ["chat.voiceTranscribing", "Transcribing…", "正在转写…"],
    ["skills.localFolder", "Local folder", "本地文件夹"],
    ["agents.localFolder", "Local folder", "本地文件夹"],
    ["skills.invalidRepositoryUrl", "Enter an https:// Git repository address.", "请输入 https:// 开头的 Git 仓库地址。"],
    ["agents.invalidRepositoryUrl", "Enter an https:// Git repository address.", "请输入 https:// 开头的 Git 仓库地址。"],
  ] as const)("carry the fixed row %s", (key, english, chinese) => {
    expect([enUS[key], zhCN[key]]).toEqual([english, chinese]);
  });
});

describe("keys named in the code", () => {
  const used = Object.entries(sources).flatMap(([path, source]) =>
    [...source.matchAll(quotedKeyPattern)].map((match) => ({ path, key: match[1]! })),
  );

  it("are found by the scan", () => {
    expect(used.some(({ key }) => key === "agents.title")).toBe(true);
  });

  it("all exist in both dictionaries", () => {
    const missing = used.filter(({ key }) => !Object.hasOwn(enUS, key) || !Object.hasOwn(zhCN, key));
    expect(missing).toEqual([]);
  });
});
