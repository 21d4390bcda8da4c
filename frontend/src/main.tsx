import "./foundation/appearance/styles";
import "./app/shell.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppGate } from "./app/AppGate";
import { whenIdle } from "./foundation/dom/whenIdle";
import { I18nProvider } from "./foundation/i18n/I18nProvider";
import { startMarkdownParsing } from "./workspace/transcript/markdown/markdownParser";
// Last, so the style sheet holds the application's own rules first and KaTeX's after them.
import "katex/dist/katex.min.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <I18nProvider>
        <AppGate />
      </I18nProvider>
    </StrictMode>,
  );
  // The markdown worker starts once the page has painted and is idle: its start takes longer than parsing a
  // few answers, and would otherwise be paid when the first conversation is opened.
  whenIdle(startMarkdownParsing, { timeoutMs: 2_000, fallbackMs: 500 });
}
