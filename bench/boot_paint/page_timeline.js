// The page's time line for paint_probe_shell: each report is one event name; the shell stamps it
// on arrival. "frame" is every rendering update (animation frame), "tick" a 25 ms timer, so gaps
// show whether the page was held from painting or its main thread was busy.
(function () {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bootPaint;
  if (window.top !== window || !channel) {
    return;
  }
  const post = (name) => channel.postMessage(name);
  window.__bootPaintReport = post;
  post("document-start");
  let bootSeen = false;
  const observer = new MutationObserver(() => {
    const root = document.getElementById("root");
    if (!root || !root.firstElementChild) {
      return;
    }
    const placeholder = root.querySelector(":scope > .app-boot");
    if (placeholder && !bootSeen) {
      bootSeen = true;
      post("boot-parsed");
    } else if (!placeholder) {
      observer.disconnect();
      post("root-mounted");
    }
  });
  observer.observe(document, { childList: true, subtree: true });
  document.addEventListener(
    "load",
    (event) => {
      if (event.target && event.target.tagName === "LINK") {
        post("stylesheet-loaded");
        if (BOOT_PAINT_FORCE_LAYOUT) {
          // A style change and a synchronous layout: the engine's chance to see the page is ready to draw.
          document.documentElement.style.setProperty("--boot-paint-probe", "1");
          document.documentElement.getBoundingClientRect();
          post("forced-layout");
        }
      }
    },
    true,
  );
  document.addEventListener("DOMContentLoaded", () => post("content-loaded"));
  window.addEventListener("load", () => post("load"));
  let frames = 0;
  const frame = () => {
    if (frames++ < 300) {
      post("frame");
      requestAnimationFrame(frame);
    }
  };
  requestAnimationFrame(frame);
  let ticks = 0;
  const tick = () => {
    if (ticks++ < 600) {
      post("tick");
      setTimeout(tick, 25);
    }
  };
  setTimeout(tick, 25);
})();
