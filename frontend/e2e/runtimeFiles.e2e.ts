import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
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

  it("renders a Vite-built site opened at its preview address on its project's own site: its module script and JSON load, its project's secrets do not", async () => {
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
    const previewAddress = `${session.runtime!.url.replace("127.0.0.1", "localhost")}/projects/${projectId}/resources/preview/dist/index.html`;
    const response = await page.goto(previewAddress);
    const siteOrigin = session.runtime!.url.replace("127.0.0.1", `p-${projectId}.localhost`);
    expect(page.url()).toBe(`${siteOrigin}/projects/${projectId}/resources/preview/dist/index.html`);
    expect(response?.headers()["content-security-policy"]).toContain("sandbox allow-scripts");
    expect(response?.headers()["content-security-policy"]).toContain("connect-src 'self' https: wss:");
    await page.waitForFunction(() => document.querySelector("#secrets")?.textContent !== "loading");
    expect(await page.textContent("#app")).toBe("Hello from the site's own JSON");
    // Dot files are never served; the policy keeps the page off every other loopback origin.
    expect(await page.textContent("#secrets")).toBe("refused 404 | refused 404 | refused 404 | failed TypeError");
    await saveScreenshot(page, "preview-vite-site");
    await page.close();
  });

  it("keeps one project's site from another's files and from every local server: it runs none of their scripts and sends them nothing", async () => {
    // A server of the test's own on the loopback interface: it records every request that reaches it.
    const reached: string[] = [];
    const listener = createServer((request, response) => {
      reached.push(`${request.method} ${request.url}`);
      response.writeHead(200, { "content-type": "text/plain", "access-control-allow-origin": "*" }).end("window.listenerRan = true;");
    });
    await new Promise<void>((resolve) => listener.listen(0, "127.0.0.1", resolve));
    const listenerUrl = `http://127.0.0.1:${(listener.address() as AddressInfo).port}`;
    const other = mkdtempSync(join(tmpdir(), "qm-e2e-other-"));
    try {
      writeFileSync(join(other, "config.js"), "window.otherSecret = 'never-shown-5678';");
      writeFileSync(join(other, "notes.txt"), "private notes 5678");
      writeFileSync(join(other, "index.html"), '<!doctype html><title>Other</title><p id="own">loading</p><script src="./config.js"></script><script>document.querySelector("#own").textContent = String(window.otherSecret);</script>');
      const opened = await runtimeWrite("/projects/open", { path: other });
      const otherId = ((await opened.json()) as { project: { id: string } }).project.id;
      const port = new URL(session.runtime!.url).port;
      const otherFile = (name: string) => [
        `http://p-${otherId}.localhost:${port}/projects/${otherId}/resources/preview/${name}`,
        `http://localhost:${port}/projects/${otherId}/resources/preview/${name}`,
        `http://localhost:${port}/local-preview/preview${other}/${name}`,
      ];
      const scripts = otherFile("config.js").map((url) => `<script src="${url}"></script>`).join("");
      const sends = [
        `<img src="${listenerUrl}/img">`,
        `<link rel="stylesheet" href="${listenerUrl}/style">`,
        `<script src="${listenerUrl}/script"></script>`,
        `<iframe src="${listenerUrl}/frame"></iframe>`,
        `<form id="form" method="post" action="${listenerUrl}/form"><input name="text" value="the site's text"></form>`,
      ].join("");
      const socketUrl = `ws://127.0.0.1:${(listener.address() as AddressInfo).port}/socket`;
      const probe = `
        const reads = ${JSON.stringify(otherFile("notes.txt"))}.map((url) => fetch(url).then((response) => response.text(), (failure) => \`failed \${failure.name}\`));
        const socket = new Promise((resolve) => {
          try {
            const socket = new WebSocket("${socketUrl}");
            socket.onopen = () => resolve("open");
            socket.onerror = () => resolve("failed");
          } catch (failure) {
            resolve(\`failed \${failure.name}\`);
          }
        });
        const sent = [fetch("${listenerUrl}/fetch", { method: "POST", body: document.title }).then(() => "sent", (failure) => \`failed \${failure.name}\`), socket];
        navigator.sendBeacon("${listenerUrl}/beacon", "the site's text");
        Promise.all([Promise.all(reads), Promise.all(sent)]).then(([read, send]) => {
          document.querySelector("#outcome").textContent = JSON.stringify({ otherSecret: String(window.otherSecret), listenerRan: String(window.listenerRan), read, send });
        });`;
      mkdirSync(join(projectFolder, "probe"), { recursive: true });
      writeFileSync(join(projectFolder, "probe", "index.html"), `<!doctype html><title>Probe</title>${scripts}${sends}<p id="outcome">loading</p><script>${probe}</script>`);

      // The other project's own page runs its script: what the probe cannot do, that page itself can.
      const page = await session.openPage("/");
      await page.goto(`${session.runtime!.url.replace("127.0.0.1", "localhost")}/projects/${otherId}/resources/preview/index.html`);
      await expect.poll(() => page.textContent("#own")).toBe("never-shown-5678");
      await session.takePolicyViolations();

      await page.goto(`${session.runtime!.url.replace("127.0.0.1", "localhost")}/projects/${projectId}/resources/preview/probe/index.html`);
      await page.waitForFunction(() => document.querySelector("#outcome")?.textContent !== "loading");
      await page.evaluate(() => (document.querySelector("#form") as HTMLFormElement).requestSubmit());
      const outcome = JSON.parse((await page.textContent("#outcome"))!) as { otherSecret: string; listenerRan: string; read: string[]; send: string[] };
      expect(outcome).toEqual({
        otherSecret: "undefined",
        listenerRan: "undefined",
        read: ["failed TypeError", "failed TypeError", "failed TypeError"],
        send: ["failed TypeError", expect.stringMatching(/^failed/)],
      });
      // Each attempt is refused by the site's policy before any request leaves, so the listener has seen
      // nothing once every refusal is reported.
      const refused = new Set<string>();
      const expected = [
        ...otherFile("config.js"),
        ...otherFile("notes.txt"),
        ...["img", "style", "script", "fetch", "beacon", "form"].map((path) => `${listenerUrl}/${path}`),
        socketUrl,
        // A frame's refusal names its origin alone.
        listenerUrl,
      ];
      await expect
        .poll(async () => {
          for (const violation of await session.takePolicyViolations()) refused.add(violation.split(" ")[1] ?? "");
          return expected.filter((url) => !refused.has(url));
        })
        .toEqual([]);
      expect(reached).toEqual([]);
      await page.close();
    } finally {
      listener.close();
      rmSync(other, { recursive: true, force: true });
    }
  });
});
