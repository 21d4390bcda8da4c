import { Eye, EyeOff, Save } from "lucide-react";
import { Button } from "../../foundation/controls/Button";
import { IconButton } from "../../foundation/controls/IconButton";
import { useI18n } from "../../foundation/i18n/useI18n";

export interface McpJsonEditorProps {
  value: string;
  onChange(text: string): void;
  revealed: boolean;
  loading: boolean;
  dirty: boolean;
  /** The form has unsaved changes. */
  blocked: boolean;
  saving: boolean;
  onReveal(): void;
  onSave(): void;
}

/** The selected server's stored entry as JSON text. */
export function McpJsonEditor(props: McpJsonEditorProps) {
  const { t } = useI18n();
  const { loading, dirty, blocked, saving } = props;
  const revealTitle = dirty || blocked ? t("mcp.saveOrDiscardFirst") : props.revealed ? t("common.hide") : t("common.show");
  const Icon = props.revealed ? EyeOff : Eye;
  return (
    <section className="mcp-json-editor" aria-labelledby="mcp-json-editor-title">
      <div className="mcp-json-heading">
        <div>
          <span className="eyebrow" id="mcp-json-editor-title">
            {t("mcp.installedJson")}
          </span>
          <p>{t("mcp.jsonEditorHint")}</p>
        </div>
        <IconButton className="mcp-inline-icon" label={revealTitle} icon={Icon} size={15} disabled={loading || dirty || blocked} onClick={props.onReveal} />
      </div>
      <textarea
        className="mcp-json-textarea"
        aria-label={t("mcp.installedJsonAria")}
        spellCheck={false}
        disabled={loading}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
      <div className="mcp-json-footer">
        <small>{t("mcp.maskedValuesHint")}</small>
        <Button variant="primary" disabled={loading || saving || !dirty || blocked} onClick={props.onSave}>
          <Save aria-hidden size={14} />
          {saving ? t("mcp.savingJson") : t("mcp.saveInstalledJson")}
        </Button>
      </div>
    </section>
  );
}
