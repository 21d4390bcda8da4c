// Put in front of every driver, after `QM_SMOKE` ({port, projectId, conversationId}): opens the seeded
// conversation at the page's start, gathers the page's policy violations, and sends the driver's report.
const smoke = (() => {
  const violations = [];
  document.addEventListener("securitypolicyviolation", (event) =>
    violations.push(`${event.effectiveDirective} ${event.blockedURI} ${event.sample}`),
  );

  localStorage.setItem(
    "quillmere.lastConversation.v1:desktop",
    JSON.stringify({ projectId: QM_SMOKE.projectId, conversationId: QM_SMOKE.conversationId }),
  );

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  /** What `find` gives once it gives something; fails after 90 s. */
  async function until(find, what) {
    for (const end = Date.now() + 90_000; Date.now() < end; await pause(100)) {
      const found = await find();
      if (found) return found;
    }
    throw new Error(`no ${what}`);
  }

  /** Once the page has loaded, runs `drive` on a report and sends what it wrote there, its failure and the violations. */
  function reportOnLoad(drive) {
    addEventListener("load", async () => {
      const report = {};
      await drive(report).catch((failure) => (report.failure = String(failure)));
      report.violations = violations;
      await fetch(`http://127.0.0.1:${QM_SMOKE.port}/report`, { method: "POST", body: JSON.stringify(report) });
    });
  }

  return { pause, until, reportOnLoad };
})();
