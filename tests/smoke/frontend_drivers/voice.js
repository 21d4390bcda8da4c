// Holds the composer's voice button for a second on the engine's mock microphone and lets go; reports the
// button's labels on the way, the recording the page uploaded for transcription, the draft and error line
// afterwards, and the answer a preview page of another origin got when it asked for the microphone.
(() => {
  const { pause, until } = smoke;
  const shell = () => window.__QUILLMERE_SHELL__;

  // The recordings the page sends to the runtime's transcription, as sent, with the runtime's status.
  const uploads = [];
  const pageFetch = window.fetch;
  window.fetch = async (input, init) => {
    const response = await pageFetch(input, init);
    const url = input instanceof Request ? input.url : String(input);
    if (/\/voice-transcriptions$/.test(new URL(url, location.href).pathname)) {
      const file = init?.body instanceof FormData ? init.body.get("file") : null;
      uploads.push({ name: file?.name ?? null, type: file?.type ?? null, size: file?.size ?? 0, status: response.status });
    }
    return response;
  };

  // The recorders the page starts, and the encoded bytes they have delivered so far.
  const recorders = [];
  let recordedBytes = 0;
  const PageRecorder = window.MediaRecorder;
  window.MediaRecorder = class extends PageRecorder {
    constructor(...args) {
      super(...args);
      recorders.push(this);
      this.addEventListener("dataavailable", (event) => (recordedBytes += event.data.size));
    }
  };

  const pointer = (type) =>
    new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0, buttons: type === "pointerdown" ? 1 : 0 });

  async function previewAnswer() {
    const titles = [];
    const handler = shell().transformCallback((delivered) => titles.push(delivered.payload?.title ?? ""));
    await shell().invoke("plugin:event|listen", { event: "preview-webview-title", target: { kind: "Any" }, handler });
    const label = "preview-microphone";
    await shell().invoke("preview_webview_create", { label, url: `http://localhost:${QM_SMOKE.port}/microphone.html` });
    await shell().invoke("preview_webview_layout", {
      label, x: 40, y: 40, width: 400, height: 300, visible: true, zoom: 1, epoch: 1, viewportHeight: window.innerHeight,
    });
    const answer = await until(() => titles.find((title) => title.startsWith("microphone: ")), "answer in the preview");
    await shell().invoke("preview_webview_close_all", {});
    return answer;
  }

  async function drive(report) {
    const button = await until(() => {
      const found = document.querySelector(".voice-record-button");
      return found && !found.disabled ? found : null;
    }, "voice button");
    const input = document.querySelector(".composer-input");
    report.recorderTypes = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/aac"].filter((type) =>
      MediaRecorder.isTypeSupported(type),
    );
    report.atRest = button.getAttribute("aria-label");

    button.dispatchEvent(pointer("pointerdown"));
    await until(
      () => button.getAttribute("aria-pressed") === "true" || document.querySelector(".composer-attachment-error")?.textContent,
      "recording",
    );
    report.whileHeld = button.getAttribute("aria-label");
    // Held for a second of speech, as a user would, and on until the encoder has delivered that much: it
    // can start late on a busy machine.
    await pause(1000);
    await until(() => {
      if (recordedBytes > 2000) return true;
      if (recorders.at(-1)?.state === "recording") recorders.at(-1).requestData();
      return false;
    }, "a second of encoded sound");
    button.dispatchEvent(pointer("pointerup"));
    await until(() => input.value || document.querySelector(".composer-attachment-error")?.textContent, "transcription");
    await until(() => button.getAttribute("aria-busy") !== "true", "button at rest");
    report.draft = input.value;
    report.errorLine = document.querySelector(".composer-attachment-error")?.textContent ?? null;
    report.afterwards = button.getAttribute("aria-label");
    report.uploads = uploads;
    report.previewAnswer = await previewAnswer();
  }

  smoke.reportOnLoad(drive);
})();
