import "./foundation/appearance/styles";
import "./app/shell.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppGate } from "./app/AppGate";
import { I18nProvider } from "./foundation/i18n/I18nProvider";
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
}
