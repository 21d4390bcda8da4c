// Tells the shell the language of the application's page, from its document's `lang`, at the start of every
// document and whenever the page changes it. Runs in the shell's own script world.
(function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quillmereLanguage;
  const root = document.documentElement;
  if (window.top !== window || !channel || !root) {
    return;
  }
  const report = () => channel.postMessage(root.lang || "");
  new MutationObserver(report).observe(root, { attributes: true, attributeFilter: ["lang"] });
  report();
})();
