import "./foundation/appearance/styles";
import "./foundation/app/shell.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppGate } from "./foundation/app/AppGate";
import { I18nProvider } from "./foundation/i18n/I18nProvider";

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
