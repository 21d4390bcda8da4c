import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";

/** Where the browser tests leave their screenshots for a person to look at (not compared by any test). */
export const screenshotDirectory = fileURLToPath(new URL("../../test-results/screenshots/", import.meta.url));

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
// A test may have paused the page's clock, and then no timer of the page fires; axe waits on zero-delay
// timers between its rules, so it gets its own, which run as the page's next tasks. Only frames and
// preloading wait with a delay, and the audit uses neither.
const axeTimers = `
const channel = new MessageChannel();
const due = new Map();
let next = 1;
channel.port1.onmessage = (event) => {
  const task = due.get(event.data);
  due.delete(event.data);
  task?.();
};
const setTimeout = (callback, _delay, ...args) => {
  const id = next++;
  due.set(id, () => callback(...args));
  channel.port2.postMessage(id);
  return id;
};
const clearTimeout = (id) => due.delete(id);
`;
const axeInjection = `(() => {${axeTimers}\n${axeSource}\n})()`;
const auditTags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
const colourRuleIds = ["color-contrast", "link-in-text-block"];
const failingImpacts = ["serious", "critical"];

export interface AccessibilityViolation {
  theme: string;
  rule: string;
  impact: string;
  help: string;
  nodes: string[];
}

/** Runs axe-core on the page as it stands, in its theme and then in the other one (the theme attribute
 * of every `.shell` flipped for the audit and put back after), and answers the serious and critical
 * violations of WCAG 2.1 A and AA. A page without a themed shell is audited once. */
export async function accessibilityViolations(page: Page): Promise<AccessibilityViolation[]> {
  // Evaluated over the protocol, so the page's script policy does not apply to the injected source.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeInjection);
  return page.evaluate(
    async ({ tags, colourRules, impacts }) => {
      type Axe = typeof import("axe-core");
      const axe = (window as unknown as { axe: Axe }).axe;
      const shells = [...document.querySelectorAll<HTMLElement>(".shell[data-theme]")];
      const themes = shells.map((shell) => shell.dataset.theme ?? "");
      // Colour transitions would be measured half-way after a flip.
      const settle = () => {
        for (const animation of document.getAnimations()) if (animation instanceof CSSTransition) animation.finish();
      };
      const current = themes[0];
      const audited = current === undefined ? [""] : [current, current === "light" ? "dark" : "light"];
      const found: AccessibilityViolation[] = [];
      try {
        for (const [index, theme] of audited.entries()) {
          if (theme !== "") shells.forEach((shell) => (shell.dataset.theme = theme));
          settle();
          // A theme changes colours only, so the other theme needs only the colour rules.
          const runOnly = index === 0 ? { type: "tag" as const, values: tags } : { type: "rule" as const, values: colourRules };
          const result = await axe.run(document, { runOnly, resultTypes: ["violations"], iframes: false, preload: false });
          for (const violation of result.violations) {
            if (!impacts.includes(violation.impact ?? "")) continue;
            found.push({
              theme: theme || "page",
              rule: violation.id,
              impact: violation.impact ?? "",
              help: violation.help,
              nodes: violation.nodes.map((node) => `${node.target.join(" ")}: ${node.failureSummary ?? ""}`.replace(/\s+/g, " ")),
            });
          }
        }
      } finally {
        shells.forEach((shell, index) => (shell.dataset.theme = themes[index]));
        settle();
      }
      return found;
    },
    { tags: auditTags, colourRules: colourRuleIds, impacts: failingImpacts },
  );
}

/** Saves a screenshot of the page and fails on any serious or critical accessibility violation in
 * either theme at that state. */
export async function saveScreenshot(page: Page, name: string): Promise<void> {
  mkdirSync(screenshotDirectory, { recursive: true });
  await page.screenshot({ path: `${screenshotDirectory}${name}.png`, animations: "disabled" });
  const violations = await accessibilityViolations(page);
  if (violations.length > 0) throw new Error(accessibilityReport(name, violations));
}

/** One line per violation (theme, rule id, impact and what the rule asks), then one per element: its
 * selector and what to fix. */
function accessibilityReport(state: string, violations: readonly AccessibilityViolation[]): string {
  const lines = violations.map((violation) => `[${violation.theme}] ${violation.rule} (${violation.impact}): ${violation.help}\n    ${violation.nodes.join("\n    ")}`);
  return `Accessibility violations at ${state}:\n${lines.join("\n")}`;
}
