import { afterEach, describe, expect, it, vi } from "vitest";
import { RuntimeClient } from "./runtime";
import { isWebAddress, openWebAddress } from "./webAddress";

afterEach(() => vi.restoreAllMocks());

describe("openWebAddress", () => {
  it.each([
    ["https://app.tavily.com/sign-in", true],
    ["http://192.168.1.20:8770/site/", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["ftp://files.example.org/", false],
    ["smb://server/share", false],
    ["example.org", false],
    ["", false],
  ])("opens %s: %s", async (url, opens) => {
    const open = vi.spyOn(RuntimeClient, "openExternalUrl").mockResolvedValue(null);
    expect(isWebAddress(url)).toBe(opens);
    await openWebAddress(url);
    expect(open.mock.calls).toEqual(opens ? [[url]] : []);
  });

  it("passes the runtime's refusal on", async () => {
    vi.spyOn(RuntimeClient, "openExternalUrl").mockRejectedValue(new TypeError("Failed to fetch"));
    await expect(openWebAddress("https://example.org/")).rejects.toThrow("Failed to fetch");
  });
});
