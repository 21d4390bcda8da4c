// The device's display preferences: language, theme, chat density and accent. The page holds no copy:
// every choice goes to its callback and the marks follow the props.
import { ListCollapse, type LucideIcon, Monitor, Moon, Rows3, Sun } from "lucide-react";
import type { Accent, ChatDensity, ResolvedTheme, ThemePreference } from "../../foundation/appearance/appearanceOptions";
import { useI18n } from "../../foundation/i18n/useI18n";
import { isLocalePreference, localeLabels, supportedLocales } from "../../foundation/i18n/locales";
import { SettingsPageHeader } from "../shared/SettingsPageHeader";
import { accentSwatches } from "./accentSwatches";
import "./appearance.css";

export interface AppearanceSectionProps {
  theme: ThemePreference;
  resolvedTheme: ResolvedTheme;
  accent: Accent;
  chatDensity: ChatDensity;
  onThemeChange(theme: ThemePreference): void;
  onAccentChange(accent: Accent): void;
  onChatDensityChange(density: ChatDensity): void;
}

interface Option<T> {
  value: T;
  icon: LucideIcon;
  title: string;
  hint: string;
}

function OptionGroup<T extends string>(props: { label: string; options: Option<T>[]; selected: T; onChoose(value: T): void }) {
  return (
    <div className="appearance-options" role="radiogroup" aria-label={props.label}>
      {props.options.map(({ value, icon: Icon, title, hint }) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={value === props.selected}
          className={value === props.selected ? "qm-option-card selected" : "qm-option-card"}
          onClick={() => props.onChoose(value)}
        >
          <Icon size={18} aria-hidden="true" />
          <span className="appearance-option-text">
            <strong>{title}</strong>
            <span>{hint}</span>
          </span>
        </button>
      ))}
    </div>
  );
}

export function AppearanceSection(props: AppearanceSectionProps) {
  const { t, preference, setPreference } = useI18n();
  const themeName = t(props.resolvedTheme === "light" ? "settings.light" : "settings.dark");
  return (
    <section className="settings-page appearance-page">
      <SettingsPageHeader
        eyebrow={t("settings.preferences")}
        title={t("settings.appearance")}
        description={t("settings.appearanceDescription")}
      />
      <section className="appearance-section qm-card" aria-labelledby="language-heading">
        <h2 id="language-heading">{t("settings.language")}</h2>
        <select
          className="settings-select qm-field"
          aria-label={t("settings.languagePreference")}
          value={preference}
          onChange={(event) => {
            if (isLocalePreference(event.target.value)) setPreference(event.target.value);
          }}
        >
          <option value="system">{t("settings.languageSystem")}</option>
          {supportedLocales.map((locale) => (
            <option key={locale} value={locale}>
              {`${localeLabels[locale]} (${locale})`}
            </option>
          ))}
        </select>
      </section>
      <section className="appearance-section qm-card" aria-labelledby="theme-heading">
        <h2 id="theme-heading">{t("settings.theme")}</h2>
        <OptionGroup<ThemePreference>
          label={t("settings.themePreference")}
          selected={props.theme}
          onChoose={props.onThemeChange}
          options={[
            { value: "system", icon: Monitor, title: t("settings.followSystem"), hint: t("settings.currently", { theme: themeName }) },
            { value: "dark", icon: Moon, title: t("settings.dark"), hint: t("settings.darkWorkspace") },
            { value: "light", icon: Sun, title: t("settings.light"), hint: t("settings.lightWorkspace") },
          ]}
        />
      </section>
      <section className="appearance-section qm-card" aria-labelledby="density-heading">
        <h2 id="density-heading">{t("settings.chatDensity")}</h2>
        <OptionGroup<ChatDensity>
          label={t("settings.chatDensityPreference")}
          selected={props.chatDensity}
          onChoose={props.onChatDensityChange}
          options={[
            { value: "standard", icon: Rows3, title: t("settings.chatDensityStandard"), hint: t("settings.chatDensityStandardHint") },
            { value: "compact", icon: ListCollapse, title: t("settings.chatDensityCompact"), hint: t("settings.chatDensityCompactHint") },
          ]}
        />
      </section>
      <section className="appearance-section qm-card accent-section" aria-labelledby="accent-heading">
        <h2 id="accent-heading">{t("settings.accentColor")}</h2>
        <div className="accent-swatches" role="radiogroup" aria-label={t("settings.accentColor")}>
          {accentSwatches.map(({ id, colour, name, hint }) => (
            <button
              key={id}
              type="button"
              role="radio"
              aria-checked={id === props.accent}
              className={`accent-swatch qm-option-card${id === props.accent ? " selected" : ""}`}
              onClick={() => props.onAccentChange(id)}
            >
              <span className="accent-dot" style={{ background: colour }} />
              <span className="accent-swatch-label">
                <strong>{t(name)}</strong>
                <span>{t(hint)}</span>
              </span>
            </button>
          ))}
        </div>
      </section>
    </section>
  );
}
