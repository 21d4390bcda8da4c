import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { setUpAppWorkspace } from "./harness/appWorkspace";
import { droppedFeatures, type BrowserSession } from "./harness/browserSession";
import { saveScreenshot } from "./harness/screenshots";

const workspace = setUpAppWorkspace("harness", { site: "fixture", runtime: true });
let session: BrowserSession;
beforeAll(() => {
  ({ session } = workspace);
});

describe("the harness", () => {
  it("records the page's invocations, answers them and delivers emitted events", async () => {
    const page = await session.openPage("/", { answers: { get_pending_update: null } });
    const seen = await page.evaluate(async () => {
      const shell = (window as unknown as { __QUILLMERE_SHELL__: { invoke(cmd: string, args?: object): Promise<unknown>; transformCallback(fn: (event: unknown) => void): number } }).__QUILLMERE_SHELL__;
      const events: unknown[] = [];
      const handler = shell.transformCallback((event) => events.push(event));
      const eventId = await shell.invoke("plugin:event|listen", { event: "update-downloaded", target: { kind: "Any" }, handler });
      const answer = await shell.invoke("get_pending_update");
      const refusal = await shell.invoke("no_such_command").catch((text: unknown) => text);
      window.__QUILLMERE_E2E__.emit("update-downloaded", { version: "9.9.9" });
      return { answer, refusal, events, eventId };
    });
    expect(seen.answer).toBeNull();
    expect(seen.refusal).toBe("Command no_such_command not found");
    expect(seen.events).toEqual([{ event: "update-downloaded", id: seen.eventId, payload: { version: "9.9.9" } }]);
    const invocations = await page.evaluate(() => window.__QUILLMERE_E2E__.invocations.map((call) => call.cmd));
    expect(invocations).toEqual(["plugin:event|listen", "get_pending_update", "no_such_command"]);
  });

  it("reports a style attribute written in markup, which the nonce policy refuses", async () => {
    const page = await session.openPage("/");
    await page.evaluate(() => document.body.insertAdjacentHTML("beforeend", '<p style="color: red">styled</p>'));
    await expect.poll(() => session.takePolicyViolations().then((violations) => violations.length)).toBeGreaterThan(0);
  });

  it("runs the stand-in runtime on a free port that the page's origin may call", async () => {
    const page = await session.openPage("/");
    const health = await page.evaluate(async (url) => (await fetch(`${url}/health`)).status, session.runtime!.url);
    expect(health).toBe(200);
  });

  it("records what the runtime opens instead of opening it", async () => {
    const { api } = workspace;
    await api.openExternalUrl("https://example.org/docs?q=1");
    await api.openExternalUrl("https://example.org/second");
    // Each target goes to an opener process of its own, so they may land in either order.
    expect((await session.waitForOpened(2)).sort()).toEqual(["https://example.org/docs?q=1", "https://example.org/second"]);
  });
});

describe("the browser", () => {
  it("starts without building the pages of its address bar's popups", () => {
    const commandLines = session.browserProcesses().flatMap((pid) => {
      try {
        return [readFileSync(`/proc/${pid}/cmdline`, "utf8")];
      } catch {
        return [];
      }
    });
    expect(commandLines.some((line) => line.includes("--type=renderer"))).toBe(true);
    expect(commandLines.filter((line) => line.includes("--top-chrome-webui"))).toEqual([]);
  });

  it.each([
    ["no list", ["--no-sandbox"], []],
    ["one list", ["--disable-features=A,B"], []],
    ["a last list holding the earlier", ["--disable-features=A,B", "--mute-audio", "--disable-features=B,A,C"], []],
    ["a last list leaving features out", ["--disable-features=A,B,C", "--disable-features=B", "--disable-features=B,D"], ["A", "C"]],
  ])("tells the features that its last --disable-features leaves on: %s", (_, browserArguments, dropped) => {
    expect(droppedFeatures(browserArguments)).toEqual(dropped);
  });
});

describe("the accessibility audit at each screenshot", () => {
  /** The fixture page emptied down to a light-themed shell whose words read well in both themes. */
  async function openThemedPage(): Promise<Page> {
    const page = await session.openPage("/");
    await page.evaluate(() => {
      const shell = document.createElement("main");
      shell.className = "shell";
      shell.dataset.theme = "light";
      const heading = document.createElement("h1");
      heading.textContent = "Audit";
      const words = document.createElement("p");
      words.id = "words";
      words.textContent = "Words on a themed surface";
      shell.append(heading, words);
      document.body.replaceChildren(shell);
      // Built through the style object model, which the nonce policy leaves alone.
      const sheet = new CSSStyleSheet();
      sheet.replaceSync('#words { color: #1a1a1a; background: #ffffff; } .shell[data-theme="dark"] #words { color: #f0f0f0; background: #202020; }');
      document.adoptedStyleSheets = [sheet];
    });
    return page;
  }

  it.each([
    ["clean", "passes a page without a fault", (): void => {}, null],
    [
      "nameless",
      "fails on a button without a name, naming the rule and the element",
      (): void => document.querySelector("main")!.insertAdjacentHTML("beforeend", '<button type="button" id="nameless"></button>'),
      /^Accessibility violations at harness-audit-nameless:\n\[light\] button-name \(critical\): Buttons must have discernible text\n {4}#nameless: Fix /,
    ],
    [
      "faint-dark",
      "fails on words too faint in the theme the page is not in",
      (): void => void document.adoptedStyleSheets[0]!.insertRule('.shell[data-theme="dark"] #words { color: #5a5a5a; background: #3a3a3a; }', 2),
      /^Accessibility violations at harness-audit-faint-dark:\n\[dark\] color-contrast \(serious\): .+\n {4}#words: Fix any of the following: Element has insufficient color contrast of [0-9.]+ \(foreground color: #5a5a5a, background color: #3a3a3a/,
    ],
  ] as const)("%s: %s", async (state, _case, breakPage, failure) => {
    const page = await openThemedPage();
    await page.evaluate(breakPage);
    const outcome = await saveScreenshot(page, `harness-audit-${state}`).then(
      () => null,
      (error: unknown) => (error instanceof Error ? error.message : String(error)),
    );
    if (failure === null) expect(outcome).toBeNull();
    else expect(outcome).toMatch(failure);
    // Only the failures asked for: one rule, in one theme.
    if (failure !== null) expect(outcome!.match(/^\[(light|dark)\] /gm)).toHaveLength(1);
    // The audit puts the page's theme back.
    expect(await page.locator("main.shell").getAttribute("data-theme")).toBe("light");
    await page.close();
  });
});
