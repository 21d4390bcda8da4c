// Opens the seeded conversation's reference to a project's HTML page, which the pane shows in a native
// preview; reports the addresses the page had the shell create previews with, the addresses the preview
// loaded, and what the previewed page said in its title: whether its module script ran, its data loaded and
// its .env was refused.
(() => {
  const { until } = smoke;
  const shell = () => window.__QUILLMERE_SHELL__;

  async function drive(report) {
    const titles = [];
    const navigations = [];
    const listen = (event, into) =>
      shell().invoke("plugin:event|listen", {
        event,
        target: { kind: "Any" },
        handler: shell().transformCallback((delivered) => into.push(delivered.payload)),
      });
    await listen("preview-webview-title", titles);
    await listen("preview-webview-navigation", navigations);

    const reference = await until(
      () => [...document.querySelectorAll("article.message.assistant button")].find((button) => button.textContent.trim() === "site/index.html"),
      "reference to the page",
    );
    reference.click();
    report.title = await until(() => titles.map((event) => event.title).find((title) => title.startsWith("site: module")), "title from the page's module script");
    report.created = await shell().invoke("smoke_preview_creations", {});
    report.navigations = navigations.map((event) => event.url);
  }

  smoke.reportOnLoad(drive);
})();
