// Opens the seeded conversation's first folder chooser (which the test closes) and the first PDF preview, and
// reports to the test's listener which of the modules loaded on first use the page fetched at each step, how
// the workers fared (the PDF preview's, and the markdown worker that parsed the conversation's answer), and
// how the answer was shown.
(() => {
  const { until } = smoke;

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

  const lazyModules = async () =>
    (await window.__QUILLMERE_SHELL__.invoke("smoke_requested_paths", {})).filter((path) =>
      /^\/assets\/(dist-js|MobilePdfPreview|pdf\.worker)-/.test(path),
    );

  async function drive(report) {
    const chooser = await until(() => document.querySelector(".rail-tool-open"), "folder chooser button");
    const attachments = await until(() => document.querySelector(".conversation-attachments-button"), "conversation");
    report.atStart = await lazyModules();
    // The scripted answer opens with a strong sentence: shown as markdown once the worker has parsed it.
    await until(() => document.querySelector(".message.assistant .message-meta"), "answer");
    await until(() => !document.querySelector(".message.assistant [aria-busy=true]"), "answer parsed");
    report.answer = {
      strong: document.querySelector(".message.assistant .message-markdown strong")?.textContent ?? null,
      plain: document.querySelector(".message.assistant .markdown-plain") !== null,
    };

    // The test closes the native chooser once it is up. The button is disabled only while the chooser is open,
    // which a busy machine may show for less than one look of the driver: the driver waits for the chooser's
    // answer, which the host counts, and then for the button to be enabled again.
    const answers = await window.__QUILLMERE_SHELL__.invoke("smoke_dialog_answers", {});
    chooser.click();
    await until(async () => (await window.__QUILLMERE_SHELL__.invoke("smoke_dialog_answers", {})) > answers, "chooser answer");
    await until(() => !chooser.disabled, "chooser enabled again");
    report.afterChooser = await lazyModules();

    attachments.click();
    const preview = await until(
      () => document.querySelector('.conversation-attachments-dialog .conversation-attachment-open[title$="page.pdf"]'),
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
  }

  smoke.reportOnLoad(drive);
})();
