// Injected into the production page at the start of its load, with `QM_SMOKE` ({port, projectId,
// conversationId}) defined before it. Opens the seeded conversation, the first folder chooser (which the test
// closes) and the first PDF preview, and reports to the test's listener which of the modules loaded on first
// use the page fetched at each step, how the PDF worker fared, and every policy violation.
(() => {
  const violations = [];
  document.addEventListener("securitypolicyviolation", (event) =>
    violations.push(`${event.effectiveDirective} ${event.blockedURI} ${event.sample}`),
  );

  // Every worker the page starts, with the messages and errors it gave.
  const workers = [];
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(url, options) {
      super(url, options);
      const record = { path: new URL(String(url), location.href).pathname, type: options?.type ?? "classic", messages: 0, errors: 0 };
      workers.push(record);
      this.addEventListener("message", () => (record.messages += 1));
      this.addEventListener("error", () => (record.errors += 1));
    }
  };

  localStorage.setItem(
    "quillmere.lastConversation.v1:desktop",
    JSON.stringify({ projectId: QM_SMOKE.projectId, conversationId: QM_SMOKE.conversationId }),
  );

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(find, what) {
    for (const end = Date.now() + 90_000; Date.now() < end; await pause(100)) {
      const found = find();
      if (found) return found;
    }
    throw new Error(`no ${what}`);
  }
  const lazyModules = async () =>
    (await window.__QUILLMERE_SHELL__.invoke("smoke_requested_paths", {})).filter((path) =>
      /^\/assets\/(dist-js|MobilePdfPreview|pdf\.worker)-/.test(path),
    );

  async function drive() {
    const report = {};
    const chooser = await until(() => document.querySelector(".rail-tool-open"), "folder chooser button");
    const attachments = await until(() => document.querySelector(".conversation-attachments-button"), "conversation");
    report.atStart = await lazyModules();

    // The test closes the native chooser once it is up; the button is enabled again when it has answered.
    chooser.click();
    await until(() => chooser.disabled, "chooser opening");
    await until(() => !chooser.disabled, "chooser answer");
    report.afterChooser = await lazyModules();

    attachments.click();
    const preview = await until(
      () => document.querySelector('.conversation-attachments-dialog .conversation-attachment-open[aria-label$="page.pdf"]'),
      "PDF in the attachments dialog",
    );
    preview.click();
    await until(
      () => document.querySelector(".mobile-pdf-page-position") || document.querySelector(".mobile-pdf-preview [role=alert]"),
      "PDF page or failure",
    );
    report.pdfFailure = document.querySelector(".mobile-pdf-preview [role=alert]")?.textContent ?? null;
    report.pagePosition = document.querySelector(".mobile-pdf-page-position")?.textContent ?? null;
    await until(() => !document.querySelector(".mobile-pdf-preview [role=status]"), "page drawn");
    report.afterPreview = await lazyModules();
    report.workers = workers;
    return report;
  }

  addEventListener("load", async () => {
    const report = await drive().catch((failure) => ({ failure: String(failure) }));
    report.violations = violations;
    await fetch(`http://127.0.0.1:${QM_SMOKE.port}/report`, { method: "POST", body: JSON.stringify(report) });
  });
})();
