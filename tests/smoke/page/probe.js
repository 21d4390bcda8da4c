// Runs in the main window under the shell's real policy and bridge, and reports
// what it saw to the test's loopback listener.
const shell = window.__QUILLMERE_SHELL__;

function settle(promise) {
  return promise.then(
    (value) => ({ value }),
    (error) => ({ error: typeof error === "string" ? error : `not a text: ${String(error)}` }),
  );
}

// Resolves with the blocked address once the policy reports a violation of `directive`.
function violationOf(directive) {
  return new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (event) => {
      if (event.effectiveDirective.startsWith(directive)) resolve(event.blockedURI);
    });
  });
}

function loadImage(url) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("failed");
    image.src = url;
  });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function fetchJson(url) {
  try {
    const response = await fetch(url);
    return { status: response.status, body: await response.json() };
  } catch (failure) {
    return { error: String(failure) };
  }
}

// Starts a module worker from a file of the page's origin and answers its reply.
function askModuleWorker() {
  return new Promise((resolve) => {
    const worker = new Worker(new URL("worker.mjs", window.location.href), { type: "module" });
    worker.onmessage = (event) => {
      resolve(event.data);
      worker.terminate();
    };
    worker.onerror = (event) => resolve({ error: event.message || "the worker did not start" });
    worker.postMessage("ping");
  });
}

async function probe(port) {
  const report = {};
  const base = `http://127.0.0.1:${port}`;
  const localhostBase = `http://localhost:${port}`;

  report.origin = window.location.origin;
  report.startHref = window.location.href;
  report.isSecureContext = window.isSecureContext;
  report.hashedInlineRan = window.__hashedInlineRan === true;
  const scriptViolation = violationOf("script-src");
  const unhashed = document.createElement("script");
  unhashed.textContent = "window.__unhashedInlineRan = true;";
  document.head.append(unhashed);
  report.unhashedInlineBlocked = await scriptViolation.then(() => true);
  report.unhashedInlineRan = window.__unhashedInlineRan === true;
  report.nonceStyleWidth = document.getElementById("styled").getBoundingClientRect().width;
  report.attributeStyleWidth = document.getElementById("attribute-styled").getBoundingClientRect().width;

  report.version = await settle(shell.invoke("plugin:app|version", {}));
  report.unknownCommand = await settle(shell.invoke("no_such_command", {}));
  report.refusedPlugin = await settle(shell.invoke("plugin:process|exit", {}));

  report.event = await new Promise((resolve, reject) => {
    const handler = shell.transformCallback(resolve);
    shell
      .invoke("plugin:event|listen", { event: "smoke-event", target: { kind: "Any" }, handler })
      .then(() => shell.invoke("smoke_emit", { greeting: "hello" }))
      .catch(reject);
  });

  report.windowIcon = await shell.invoke("smoke_window_icon", {});
  report.moduleWorker = await askModuleWorker();

  // The update commands and events as the page's update control sends them, through the shell's router.
  report.pendingUpdate = await settle(shell.invoke("get_pending_update", {}));
  report.insecureCheck = await settle(shell.invoke("check_update", { url: `${base}/latest.json` }));
  const progressHandler = shell.transformCallback(() => {});
  report.progressListen = await settle(
    shell.invoke("plugin:event|listen", { event: "update-download-progress", target: { kind: "Any" }, handler: progressHandler }),
  );
  report.progressUnlisten = await settle(
    shell.invoke("plugin:event|unlisten", { event: "update-download-progress", eventId: report.progressListen.value }),
  );
  shell.unregisterCallback(progressHandler);

  // Calls answered on worker threads, all at once: afterwards the bridge holds no reply handle.
  const calls = Array.from({ length: 3000 }, (_, value) => shell.invoke("smoke_async", { value }));
  const answers = await Promise.all(calls);
  report.asyncAnswered = answers.every((answer, value) => answer === value) ? answers.length : "mixed up";
  // Each worker lets go of its handle after its answer, however long a busy machine takes for that: the count is
  // waited for, and reported as it stands only if it never reaches zero (a leak) within two minutes.
  for (let attempt = 0; attempt < 2400; attempt++) {
    report.heldReplies = await shell.invoke("smoke_held_replies", {});
    if (report.heldReplies === 0) break;
    await pause(50);
  }

  const asset = await fetch("/probe.js");
  report.assetContentType = asset.headers.get("content-type");

  // The copy buttons of messages and code blocks write through the asynchronous clipboard.
  report.clipboardWrite = await navigator.clipboard.writeText("Quillmere clipboard probe").then(
    () => "resolved",
    (error) => String(error),
  );

  report.storedBefore = window.localStorage.getItem("smoke-key");
  window.localStorage.setItem("smoke-key", "persisted");

  report.fetchLoopback = await fetchJson(`${base}/cors`);
  report.fetchLocalhost = await fetchJson(`${localhostBase}/cors`);
  report.fetchWithoutCors = await fetchJson(`${base}/no-cors`);

  report.imageLoopback = await loadImage(`${base}/pixel.png`);
  report.imageLocalhost = await loadImage(`${localhostBase}/pixel.png`);
  const imageViolation = violationOf("img-src");
  const otherHostImage = loadImage(`http://127.0.0.2:${port}/pixel.png`);
  report.imageOtherHostBlocked = await imageViolation;
  report.imageOtherHost = await otherHostImage;

  // A loopback frame loads, while the page itself never leaves: a link without a target and location changes
  // would replace it, and the report would never come.
  const frameReport = await new Promise((resolve) => {
    window.addEventListener("message", (event) => event.data?.loaded && resolve(event.data));
    const frame = document.createElement("iframe");
    frame.src = `${base}/frame.html`;
    document.body.append(frame);
  });
  report.frameLoaded = frameReport.loaded;
  report.frameBridge = frameReport.bridge;
  report.frameAppAsset = frameReport.appAsset;
  report.frameOtherOriginAsset = frameReport.otherOriginAsset;
  // Nothing the page is sent to replaces it, and no request goes out for it: web addresses go to the runtime's
  // external open instead, in the order they came.
  // NB: the engine ends the document's loads when it lets its top frame start a navigation that its content rules
  // then block, so a request of the page's own may fail and is asked again.
  const openedSoFar = async () => {
    for (;;) {
      try {
        return await (await fetch(`${base}/opened`, { cache: "no-store" })).json();
      } catch {
        await pause(50);
      }
    }
  };
  const openedBefore = (await openedSoFar()).length;
  const opened = async (count) => {
    for (const end = Date.now() + 20_000; Date.now() < end; await pause(50)) {
      const addresses = (await openedSoFar()).slice(openedBefore);
      if (addresses.length >= count) return addresses;
    }
    return "not opened";
  };
  const link = document.createElement("a");
  link.href = `${base}/elsewhere`;
  document.body.append(link);
  link.click();
  await opened(1);
  report.afterLink = window.location.href;
  window.location.href = "about:blank";
  await pause(500);
  report.afterBlank = window.location.href;
  window.location = `${base}/`;
  await opened(2);
  report.afterAssign = window.location.href;
  // A decoy: the page gives a frame an address, then sends its top frame there. Only the frame's request goes out.
  const decoy = `${base}/decoy`;
  await new Promise((resolve) => {
    const frame = document.createElement("iframe");
    frame.onload = resolve;
    frame.src = decoy;
    document.body.append(frame);
  });
  window.location.href = decoy;
  report.externalOpens = await opened(3);
  report.afterDecoy = window.location.href;
  return report;
}

const { port } = await shell.invoke("smoke_config");
const report = await probe(port).catch((failure) => ({ failure: String(failure) }));
await fetch(`http://127.0.0.1:${port}/report`, { method: "POST", body: JSON.stringify(report) });
