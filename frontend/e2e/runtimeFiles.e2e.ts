import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import productConfig from "../../product.config.json";
import { startBrowserSession, type BrowserSession } from "./harness/browserSession";
import { saveScreenshot } from "./harness/screenshots";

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

  it("renders a Vite-built site from its project's own preview origin: its module script and JSON load, its project's secrets do not", async () => {
    writeFileSync(join(projectFolder, ".env"), "SECRET_TOKEN=never-shown-1234\n");
    mkdirSync(join(projectFolder, ".git"), { recursive: true });
    writeFileSync(join(projectFolder, ".git", "config"), "[remote] url = https://user:never-shown-1234@git.test\n");
    const source = join(projectFolder, "site-source");
    mkdirSync(join(source, "public"), { recursive: true });
    writeFileSync(
      join(source, "index.html"),
      '<!doctype html><html lang="en"><head><title>Site</title></head><body><p id="app">loading</p><p id="secrets">loading</p><script type="module" src="./main.js"></script></body></html>',
    );
    writeFileSync(
      join(source, "main.js"),
      [
        "const data = await (await fetch(new URL('./data.json', document.baseURI))).json();",
        "document.querySelector('#app').textContent = data.message;",
        "const attempt = (path) => fetch(new URL(path, document.baseURI)).then(",
        "  async (response) => (response.ok ? `read ${await response.text()}` : `refused ${response.status}`),",
        "  (failure) => `failed ${failure.name}`,",
        ");",
        "const outcomes = await Promise.all(['../.env', '../.git/config', '/runtime/request-token', `${location.protocol}//127.0.0.1:${location.port}/runtime/request-token`].map(attempt));",
        "document.querySelector('#secrets').textContent = outcomes.join(' | ');",
      ].join("\n"),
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
    const siteOrigin = session.runtime!.url.replace("127.0.0.1", `p-${projectId}.localhost`);
    const response = await page.goto(`${siteOrigin}/projects/${projectId}/resources/preview/dist/index.html`);
    expect(response?.headers()["content-security-policy"]).toContain("sandbox allow-scripts");
    expect(response?.headers()["content-security-policy"]).toContain(`connect-src ${siteOrigin}/projects/${projectId}/resources/preview/`);
    await page.waitForFunction(() => document.querySelector("#secrets")?.textContent !== "loading");
    expect(await page.textContent("#app")).toBe("Hello from the site's own JSON");
    // Dot entries are never served; the policy keeps the page off everything outside its preview folder.
    expect(await page.textContent("#secrets")).toBe("refused 404 | refused 404 | failed TypeError | failed TypeError");
    await saveScreenshot(page, "preview-vite-site");
    await page.close();
  });

  it("gives a sandboxed page no file of a project, on either preview host", async () => {
    writeFileSync(join(projectFolder, "notes.txt"), "private notes 5678");
    mkdirSync(join(projectFolder, "probe"), { recursive: true });
    const siteOrigin = session.runtime!.url.replace("127.0.0.1", `p-${projectId}.localhost`);
    const sharedOrigin = session.runtime!.url.replace("127.0.0.1", "localhost");
    const targets = [siteOrigin, sharedOrigin].map((origin) => `${origin}/projects/${projectId}/resources/preview/notes.txt`);
    writeFileSync(
      join(projectFolder, "probe", "index.html"),
      `<!doctype html><p id="outcome">loading</p><script>
      Promise.all(${JSON.stringify(targets)}.map((url) => fetch(url).then((response) => response.text(), (failure) => \`failed \${failure.name}\`)))
        .then((outcomes) => { document.querySelector("#outcome").textContent = outcomes.join(" | "); });
      </script>`,
    );
    const page = await session.openPage("/");
    // On the shared host every page runs in an opaque origin ("null"), as any sandboxed frame of any site does.
    await page.goto(`${sharedOrigin}/projects/${projectId}/resources/preview/probe/index.html`);
    await page.waitForFunction(() => document.querySelector("#outcome")?.textContent !== "loading");
    expect(await page.textContent("#outcome")).toBe("failed TypeError | failed TypeError");
    await page.close();
  });
});
