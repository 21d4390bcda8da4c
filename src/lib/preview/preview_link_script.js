// Runs at the start of every document in a preview's top-level frame. A plain
// click on a web link to another page becomes a request for a new window,
// which the shell refuses and hands to the application's page; everything
// else (modified clicks, downloads, other schemes, links within the page) is
// left to the page.
(() => {
  document.addEventListener(
    "click",
    (event) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) {
        return;
      }
      if (!(event.target instanceof Element)) {
        return;
      }
      const anchor = event.target.closest("a[href]");
      if (!(anchor instanceof HTMLAnchorElement) || anchor.hasAttribute("download")) {
        return;
      }
      // An address that cannot be resolved throws here and keeps the click's default.
      const target = new URL(anchor.getAttribute("href"), window.location.href);
      if (target.protocol !== "http:" && target.protocol !== "https:") {
        return;
      }
      const page = new URL(window.location.href);
      if (target.origin === page.origin && target.pathname === page.pathname && target.search === page.search) {
        return;
      }
      event.preventDefault();
      window.open(target.href, "_blank", "noopener");
    },
    true,
  );
})();
