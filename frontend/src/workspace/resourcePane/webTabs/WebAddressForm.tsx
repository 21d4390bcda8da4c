import { ArrowRight, RefreshCw } from "lucide-react";
import { useI18n } from "../../../foundation/i18n/useI18n";
import "./webTabs.css";

export interface WebAddressFormProps {
  text: string;
  canRefresh: boolean;
  onText(text: string): void;
  onSubmit(): void;
  onRefresh(): void;
}

/** The address bar of the active web tab. */
export function WebAddressForm({ text, canRefresh, onText, onSubmit, onRefresh }: WebAddressFormProps) {
  const { t } = useI18n();
  return (
    <form
      className="resource-web-toolbar"
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      <button type="button" className="resource-web-control" title={t("preview.refreshPage")} aria-label={t("preview.refreshPage")} disabled={!canRefresh} onClick={onRefresh}>
        <RefreshCw aria-hidden="true" size={15} />
      </button>
      <input
        className="resource-web-address"
        type="text"
        aria-label={t("preview.webAddress")}
        placeholder="https://example.com"
        spellCheck={false}
        autoComplete="off"
        value={text}
        onChange={(event) => onText(event.target.value)}
      />
      <button type="submit" className="resource-web-control" title={t("preview.goToAddress")} aria-label={t("preview.goToAddress")}>
        <ArrowRight aria-hidden="true" size={15} />
      </button>
    </form>
  );
}
