import { afterEach, describe, expect, it } from "vitest";
import { interpolate } from "./interpolate";
import { messagesByLocale, type MessageKey } from "./messages";
import { translate } from "./translate";

describe("interpolate", () => {
  it.each([
    ["fills a parameter", "{name} and its history", { name: "Notes" }, "Notes and its history"],
    ["inserts the product name", "Update {productName}", undefined, "Update Quillmere"],
    ["inserts the product name in capitals", "{productNameUpper}", undefined, "QUILLMERE"],
    ["lets a parameter override a built-in", "Update {productName}", { productName: "X" }, "Update X"],
    ["keeps an unknown placeholder", "as ${VARIABLE_NAME}", { name: "n" }, "as ${VARIABLE_NAME}"],
    ["ignores braces around other text", "{ name } {} {a-b}", { name: "n" }, "{ name } {} {a-b}"],
    ["does not rescan an inserted value", "{name}", { name: "{productName}" }, "{productName}"],
    ["does not fill a placeholder that an earlier value inserted", "{a}{b}", { a: "{b}", b: "x" }, "{b}x"],
    ["writes numbers in plain decimal", "{count} items", { count: 1200.5 }, "1200.5 items"],
    ["fills repeated placeholders", "{a}{a}", { a: 1 }, "11"],
    ["does not reach into the prototype", "{constructor}", {}, "{constructor}"],
  ])("%s", (_title, text, params, expected) => {
    expect(interpolate(text, params)).toBe(expected);
  });
});

describe("translate", () => {
  const chinese = messagesByLocale["zh-CN"] as Record<string, string>;
  const saved = chinese["common.cancel"]!;
  afterEach(() => {
    chinese["common.cancel"] = saved;
  });

  it("fills the placeholders of the active locale's text", () => {
    expect(translate("en-US", "workspace.deleteChatDescription", { name: "Q3 plan" })).toBe(
      "Q3 plan and its local chat history will be permanently removed.",
    );
    expect(translate("zh-CN", "workspace.deleteChatDescription", { name: "Q3 plan" })).toBe(
      "Q3 plan及其本地聊天历史将被永久删除。",
    );
  });

  it("keeps a literal variable reference that no value fills", () => {
    expect(translate("en-US", "settings.environmentStorageHint")).toContain("${VARIABLE_NAME}");
  });

  it.each([[""], [undefined]])("falls back to English when the Chinese text is %j", (text) => {
    if (text === undefined) delete chinese["common.cancel"];
    else chinese["common.cancel"] = text;
    expect(translate("zh-CN", "common.cancel")).toBe("Cancel");
  });

  it.each([["schedules.status.paused"], ["mcp.connectionState."], ["constructor"], ["__proto__"], [""]])(
    "shows the key %j itself when no dictionary holds it",
    (key) => {
      expect(translate("zh-CN", key as MessageKey)).toBe(key);
    },
  );
});

describe("the key type", () => {
  it("refuses a literal key that no dictionary holds, but takes the built families", () => {
    // @ts-expect-error "common.nope" is no key of the dictionaries
    expect(translate("en-US", "common.nope")).toBe("common.nope");
    expect(translate("en-US", "schedules.status.missed")).toBe("Caught up");
    expect(translate("en-US", `mcp.connectionState.${"draining"}`)).toBe("Closing after active Runs finish");
  });
});
