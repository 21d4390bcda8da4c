// Reports the page's first frames to the shell: the boot page's first frame once its placeholder
// exists, and the first frame after the application root replaced the placeholder. Each report is
// the frame's name and the page's clock in milliseconds since the epoch, taken once the frame has
// been drawn. Injected only when the shell logs first frames.
(function () {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quillmereFirstFrame;
  if (window.top !== window || !channel) {
    return;
  }
  const now = () => (performance.timeOrigin || Date.now() - performance.now()) + performance.now();
  // A task queued from the frame's callback runs after that frame was drawn.
  const afterNextFrame = (name) =>
    requestAnimationFrame(() => setTimeout(() => channel.postMessage(name + " " + now().toFixed(1)), 0));

  let bootSeen = false;
  const observer = new MutationObserver(() => {
    const root = document.getElementById("root");
    if (!root || !root.firstElementChild) {
      return;
    }
    const placeholder = root.querySelector(":scope > .app-boot");
    if (placeholder && !bootSeen) {
      bootSeen = true;
      afterNextFrame("boot");
    } else if (!placeholder) {
      observer.disconnect();
      afterNextFrame("root");
    }
  });
  observer.observe(document, { childList: true, subtree: true });
})();
