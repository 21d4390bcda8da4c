import { Plus, ShieldAlert } from "lucide-react";
import { Button } from "../../foundation/controls/Button";
import { useI18n } from "../../foundation/i18n/useI18n";
import { FormError } from "../shared/FormError";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { SettingsSwitch } from "../shared/SettingsSwitch";
import { ImChannelEditor } from "./ImChannelEditor";
import { useImChannels } from "./useImChannels";
import "./im.css";

export function ImSettingsPage() {
  const { t } = useI18n();
  const state = useImChannels();
  const editorActions = { onSaved: state.save, onEnabledChange: state.setEnabled, onDelete: state.remove };

  let list;
  if (state.loading) {
    list = <p className="environment-status">{t("common.loading")}</p>;
  } else if (state.adding || state.channels.length > 0) {
    list = (
      <div className="im-channel-list">
        {state.adding && <ImChannelEditor onCancel={state.cancelAdding} {...editorActions} />}
        {state.channels.map((channel) => (
          <ImChannelEditor
            key={channel.channel_id}
            channel={channel}
            expanded={state.expanded === channel.channel_id}
            onToggle={() => state.toggleExpanded(channel.channel_id)}
            {...editorActions}
          />
        ))}
      </div>
    );
  } else {
    list = <p className="environment-status">{t("settings.imEmpty")}</p>;
  }

  return (
    <section className="settings-page im-settings-page">
      <SettingsPageHeader eyebrow={t("settings.runtime")} title={t("settings.im")} description={t("settings.imDescription")}>
        <p>{t("settings.imDeferredProviders")}</p>
      </SettingsPageHeader>
      <div className="web-settings-form im-settings-form">
        <section className="appearance-section qm-card web-settings-section" aria-labelledby="im-feishu-heading">
          <div className="im-section-heading">
            <div>
              <h2 id="im-feishu-heading">{t("settings.imFeishuChannels")}</h2>
              <p className="web-settings-section-description">{t("settings.imFeishuSetupHint")}</p>
            </div>
            <Button className="im-add-channel" disabled={state.loading || state.adding} onClick={state.startAdding}>
              <Plus size={15} aria-hidden="true" />
              {t("settings.imAddFeishu")}
            </Button>
          </div>
          <div className="im-trust-warning" role="note" aria-labelledby="im-trust-title">
            <ShieldAlert size={16} aria-hidden="true" />
            <div>
              <strong id="im-trust-title">{t("settings.imTrustTitle")}</strong>
              <p>{t("settings.imTrustWarning")}</p>
            </div>
          </div>
          <div className="im-channel-persistence">
            <div>
              <strong>{t("settings.imPersistBindings")}</strong>
              <span>{t("settings.imPersistBindingsHint")}</span>
            </div>
            <SettingsSwitch
              checked={state.persist}
              label={t("settings.imPersistBindings")}
              disabled={state.persistLoading || state.persistSaving}
              onChange={() => void state.togglePersist()}
            />
          </div>
          <FormError message={state.error} />
          {list}
        </section>
      </div>
    </section>
  );
}
