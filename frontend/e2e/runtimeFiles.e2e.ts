import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { startBrowserSession, type BrowserSession } from "./harness/browserSession";

// How Chromium treats files that the runtime serves: blobs on the API origin, sites on the preview host.
let session: BrowserSession;
let projectFolder: string;
let projectId: string;

async function runtimeWrite(path: string, body: unknown): Promise<Response> {
  const base = session.runtime!.url;
  const { token } = (await (await fetch(`${base}/runtime/request-token`)).json()) as { token: string };
  return fetch(`${base}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", [productConfig.runtime.writeTokenHeader]: token },
    body: JSON.stringify(body),
  });
}

beforeAll(async () => {
  session = await startBrowserSession({ site: "fixture", runtime: true });
  projectFolder = mkdtempSync(join(tmpdir(), "qm-e2e-project-"));
  const opened = await runtimeWrite("/projects/open", { path: projectFolder });
  projectId = ((await opened.json()) as { project: { id: string } }).project.id;
});
afterAll(async () => {
  await session?.close();
  rmSync(projectFolder, { recursive: true, force: true });
});

describe("files the runtime serves, in Chromium", () => {
  it.each([
    ["page.html", "<!doctype html><title>inert</title><script>document.title = 'ran'; fetch('/runtime/request-token');</script>"],
    ["drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'><title>inert</title><script>document.title = 'ran'; fetch('/runtime/request-token');</script></svg>"],
  ])("runs no script of a blob %s on the API origin, so it cannot read the token", async (name, content) => {
    writeFileSync(join(projectFolder, name), content);
    const tokenRequests: string[] = [];
    const page = await session.openPage("/");
    page.on("request", (request) => {
      if (request.url().includes("/runtime/request-token")) tokenRequests.push(request.url());
    });
    const response = await page.goto(`${session.runtime!.url}/projects/${projectId}/resources/blob?path=${encodeURIComponent(name)}`);
    expect(response?.headers()["content-security-policy"]).toBe("sandbox; default-src 'none'");
    await page.waitForLoadState("load");
    expect(await page.title()).toBe("inert");
    expect(tokenRequests).toEqual([]);
    await page.close();
  });

  it("renders a Vite-built site through the preview host: its module script loads and fetches its own JSON", async () => {
    const source = join(projectFolder, "site-source");
    mkdirSync(join(source, "public"), { recursive: true });
    writeFileSync(join(source, "index.html"), '<!doctype html><html><body><p id="app">loading</p><script type="module" src="./main.js"></script></body></html>');
    writeFileSync(
      join(source, "main.js"),
      "const data = await (await fetch(new URL('./data.json', document.baseURI))).json();\ndocument.querySelector('#app').textContent = data.message;\n",
    );
    writeFileSync(join(source, "public", "data.json"), JSON.stringify({ message: "Hello from the site's own JSON" }));
    await build({
      root: source,
      base: "./",
      logLevel: "silent",
      configFile: false,
      build: { outDir: join(projectFolder, "dist"), emptyOutDir: true, target: "es2022" },
    });

    const page = await session.openPage("/");
    const previewOrigin = session.runtime!.url.replace("127.0.0.1", "localhost");
    const response = await page.goto(`${previewOrigin}/projects/${projectId}/resources/preview/dist/index.html`);
    expect(response?.headers()["content-security-policy"]).toContain("sandbox allow-scripts");
    await page.waitForFunction(() => document.querySelector("#app")?.textContent !== "loading");
    expect(await page.textContent("#app")).toBe("Hello from the site's own JSON");
    await page.screenshot({ path: join(import.meta.dirname, "..", "test-results", "preview-vite-site.png") });
    await page.close();
  });
});
