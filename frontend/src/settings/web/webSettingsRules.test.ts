import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { type SecretField, useSecretField } from "../shared/secretField/useSecretField";
import { parseSearchLimit, savableDefaultWebAddress, webSettingsBody } from "./webSettingsRules";

describe("parseSearchLimit", () => {
  it.each<[string, number | null]>([
    ["0", null],
    ["51", null],
    ["2.5", null],
    ["", null],
    ["  ", null],
    ["-3", null],
    ["eight", null],
    ["1", 1],
    ["50", 50],
    [" 8 ", 8],
  ])("%j gives %j", (text, limit) => {
    expect(parseSearchLimit(text)).toBe(limit);
  });
});

describe("savableDefaultWebAddress", () => {
  it.each<[string, string | null]>([
    ["", ""],
    ["   ", ""],
    [" https://www.example.org/start ", "https://www.example.org/start"],
    ["http://192.168.1.20:8080/", "http://192.168.1.20:8080/"],
    ["ftp://x", null],
    ["example.org", null],
    ["file:///home/user/page.html", null],
    ["javascript:alert(1)", null],
  ])("%j saves %j", (text, saved) => {
    expect(savableDefaultWebAddress(text)).toBe(saved);
  });
});

describe("webSettingsBody", () => {
  /** A key field after a load that found a stored key of 12 characters, then `use` applied to it. */
  async function keyField(use: (field: () => SecretField) => Promise<void> | void): Promise<SecretField> {
    const hook = renderHook(() => useSecretField({ identity: "key", readStored: async () => "sk-revealed-key", onError: () => {} }));
    act(() => hook.result.current.reset(true, 12));
    await act(async () => use(() => hook.result.current));
    return hook.result.current;
  }
  const untouched = () => keyField(() => {});

  it.each<[string, () => Promise<{ tavily: SecretField; deepseek: SecretField }>, object]>([
    ["both masked", async () => ({ tavily: await untouched(), deepseek: await untouched() }), {}],
    [
      "a revealed key",
      async () => ({ tavily: await keyField((field) => field().toggleShown()), deepseek: await untouched() }),
      {},
    ],
    [
      "a typed key, trimmed",
      async () => ({ tavily: await keyField((field) => { field().focus(); field().type(" tvly-new "); }), deepseek: await untouched() }),
      { tavily_api_key: "tvly-new" },
    ],
    [
      "a blank typed key",
      async () => ({ tavily: await keyField((field) => { field().focus(); field().type("   "); }), deepseek: await untouched() }),
      {},
    ],
    [
      "an armed clear",
      async () => ({ tavily: await keyField((field) => field().toggleArmed()), deepseek: await untouched() }),
      { clear_tavily_api_key: true },
    ],
    [
      "a typed DeepSeek key while another provider is chosen",
      async () => ({ tavily: await untouched(), deepseek: await keyField((field) => { field().focus(); field().type("sk-deep"); }) }),
      { deepseek_api_key: "sk-deep" },
    ],
  ])("sends %s", async (_, fields, keys) => {
    const body = webSettingsBody("duckduckgo", 8, await fields());
    expect(body).toEqual({ provider: "duckduckgo", max_search_calls_per_run: 8, ...keys });
  });

  it("shows the revealed key in the field it does not send", async () => {
    const revealed = await keyField((field) => field().toggleShown());
    expect(revealed).toMatchObject({ text: "sk-revealed-key", shown: true, typedKey: undefined });
  });
});
