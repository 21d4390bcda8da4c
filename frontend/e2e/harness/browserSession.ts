import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import type { ListeningProcess } from "./processes";
import { processesMarked } from "./starvedProcessors";
import { appRuntimePort, startPageServer, startRuntime, type PageSite, type RuntimeProcess } from "./servers";
import { shellStandInScript, type ShellStandInOptions } from "./shellStandIn";

/**
 * The browser builds the pages of its address bar's popups as it starts, in a renderer of its own: some 7
 * processor seconds a session, for popups no test opens. Chromium takes only the last
 * `--disable-features` it is given, so this one repeats the features Playwright disables; each session checks
 * at its start that none of Playwright's is left out (`droppedFeatures`).
 */
function disabledFeatures(): string {
  const playwrights = ["AvoidUnnecessaryBeforeUnloadCheckSync", "DestroyProfileOnBrowserClose", "HttpsUpgrades", "HttpsFirstBalancedModeAutoEnable", "LensOverlay", "MediaRouter", "PaintHolding", "SuppressFullscreenFromUnfocusedView", "ThirdPartyStoragePartitioning", "AvoidCorsURLLoaderRestartOnRedirect", "TcpPortRandomizationWin", "OptimizationHints", "NetworkTimeServiceQuerying", "AimEnabled", "PreconnectToSearch", "msForceBrowserSignIn", "msEdgeUpdateLaunchServicesPreferredVersion"];
  const addressBarPopups = ["WebUIOmniboxPopup", "WebUIOmniboxAimPopup", "WebUIOmniboxFullPopup"];
  return `--disable-features=${[...playwrights, ...addressBarPopups].join(",")}`;
}

/** The features that a `--disable-features` among the browser's arguments names and its last leaves out:
 * Chromium would leave them on. */
export function droppedFeatures(browserArguments: readonly string[]): string[] {
  const lists = browserArguments.filter((arg) => arg.startsWith("--disable-features=")).map((arg) => arg.slice("--disable-features=".length).split(","));
  const kept = new Set(lists.at(-1));
  return [...new Set(lists.flat())].filter((feature) => !kept.has(feature));
}

/** The arguments of the browser's own process among `processes` (its helpers carry a type, and their
 * arguments in one string). */
function browserArguments(processes: number[]): string[] {
  for (const pid of processes) {
    try {
      const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (args.includes("--remote-debugging-pipe") && !args.some((arg) => arg.startsWith("--type="))) return args;
    } catch {
      // Ended meanwhile.
    }
  }
  throw new Error("the browser's process was not found among the session's");
}

const chromiumArguments = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // A microphone that exists and is granted, so the voice input records without a device or a prompt.
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  disabledFeatures(),
];
// A test's page lives for seconds: the optimizing compilers' work on it (in threads beside the page) costs
// more processor time than their faster code saves. The interpreter and the baseline compiler remain.
const shortLivedPages = "--js-flags=--no-opt --no-maglev";

export interface BrowserSessionOptions {
  site: PageSite;
  /** Also start the stand-in runtime, with the page's origin allowed: on a free port, or with "app" on
   * the fixed port that the production build talks to. */
  runtime?: boolean | "app";
  /** Extra environment of the stand-in runtime, such as `QUILLMERE_RUNTIME_EXECUTION_BACKEND`. */
  runtimeEnvironment?: Record<string, string>;
  /** Scripts run as in a browser that a person uses (benchmarks), not as short-lived test pages. */
  measured?: boolean;
  /** A window on the display, as a person sees it, rather than headless (benchmarks beside the real window). */
  headed?: boolean;
  /** The pages parse and lay out megabytes for many seconds: scripts are compiled as in a browser that a
   * person uses, since there the optimizing compilers' faster code saves more than their work costs. */
  longComputations?: boolean;
}

export interface BrowserSession {
  pageServer: ListeningProcess;
  runtime: RuntimeProcess | null;
  /** The address of `path` on the page server. */
  url(path: string): string;
  /** Opens `path` of the page server in a new tab with the shell stand-in installed (also on later loads);
   * `prepare` runs on the new tab before it loads (routes, clock, viewport). */
  openPage(path?: string, standIn?: Partial<ShellStandInOptions>, prepare?: (page: Page) => Promise<unknown>): Promise<Page>;
  /** The tabs opened so far and not closed. */
  openPages(): Page[];
  /** Every policy violation that the open pages reported (from the page and from the console) since the
   * last call; a test that expects none fails on the first. */
  takePolicyViolations(): Promise<string[]>;
  /** Waits until the runtime's opener has been handed at least `count` targets in all and answers every
   * target so far; no test ever starts a real browser or file manager. */
  waitForOpened(count: number, timeoutMs?: number): Promise<string[]>;
  /** The browser's processes: those started with this session's profile, and those started under them. */
  browserProcesses(): number[];
  close(): Promise<void>;
}

/** Debian's Chromium, headless unless asked, with a fresh profile; the pages come from the shell's asset code. */
export async function startBrowserSession({
  site,
  runtime: withRuntime = false,
  runtimeEnvironment = {},
  measured = false,
  headed = false,
  longComputations = false,
}: BrowserSessionOptions): Promise<BrowserSession> {
  const pageServer = await startPageServer(site);
  const runtime = withRuntime
    ? await startRuntime(pageServer.url, withRuntime === "app" ? appRuntimePort : 0, runtimeEnvironment)
    : null;
  const profile = mkdtempSync(join(tmpdir(), "qm-e2e-chromium-"));
  const context: BrowserContext = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: !headed,
    // The page's endless animations (a run's pulse, the composer's spinner) are drawn 60 times a second for as
    // long as a test waits on a run: a quarter of a processor second every second, where a still page costs
    // hardly any. Asked for less motion, as a person may ask, the page stills them by its own rules; no test
    // looks at motion, and screenshots stop animations anyway. Benchmarks see the page as most people do.
    reducedMotion: measured ? null : "reduce",
    args: measured || longComputations ? chromiumArguments : [...chromiumArguments, shortLivedPages],
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    await Promise.all([pageServer.stop(), runtime?.stop()]);
  };
  const dropped = droppedFeatures(browserArguments(processesMarked(`--user-data-dir=${profile}`)));
  if (dropped.length) {
    await close();
    throw new Error(`the browser's last --disable-features leaves out ${dropped.join(", ")}: add them to disabledFeatures() in e2e/harness/browserSession.ts`);
  }
  const pages: Page[] = [];
  const consoleViolations: string[] = [];

  return {
    pageServer,
    runtime,
    url: (path) => new URL(path, pageServer.url).href,
    async openPage(path = "/", standIn = {}, prepare) {
      const page = await context.newPage();
      pages.push(page);
      page.on("console", (message) => {
        if (message.text().includes("Content Security Policy")) consoleViolations.push(message.text());
      });
      await page.addInitScript(shellStandInScript({ answers: {}, ...standIn }));
      await prepare?.(page);
      // A short default a test sets for its locators must not fail a load that a busy machine slows down.
      page.setDefaultNavigationTimeout(45_000);
      await page.goto(new URL(path, pageServer.url).href);
      return page;
    },
    openPages: () => pages.filter((page) => !page.isClosed()),
    async takePolicyViolations() {
      const reported = await Promise.all(
        pages
          .filter((page) => !page.isClosed())
          .map((page) =>
            page.evaluate(() =>
              window.__QUILLMERE_E2E__.policyViolations
                .splice(0)
                .map((violation) => `${violation.directive} ${violation.blockedUri} ${violation.sample}`),
            ),
          ),
      );
      return [...reported.flat(), ...consoleViolations.splice(0)];
    },
    async waitForOpened(count, timeoutMs) {
      if (!runtime) throw new Error("the session has no runtime");
      return runtime.waitForOpened(count, timeoutMs);
    },
    browserProcesses: () => processesMarked(`--user-data-dir=${profile}`),
    close,
  };
}
