// The sections of the settings page in navigation order, with their labels and icons.
import {
  Bot,
  Clock,
  Download,
  Gauge,
  Globe,
  Grid2x2Plus,
  KeyRound,
  type LucideIcon,
  MessageSquare,
  Mic,
  Palette,
  ScanText,
  Settings2,
  ShieldCheck,
  Video,
  Zap,
} from "lucide-react";
import type { TranslationKey } from "../../foundation/i18n/i18nContext";

export interface SettingsSectionEntry {
  id: string;
  label: TranslationKey;
  icon: LucideIcon;
}

export const settingsSections = [
  { id: "models", label: "settings.models", icon: Settings2 },
  { id: "context", label: "settings.context", icon: Gauge },
  { id: "permissions", label: "settings.permissions", icon: ShieldCheck },
  { id: "web", label: "settings.web", icon: Globe },
  { id: "im", label: "settings.im", icon: MessageSquare },
  { id: "audio", label: "settings.audioTranscription", icon: Mic },
  { id: "video", label: "settings.videoUnderstanding", icon: Video },
  { id: "ocr", label: "settings.ocr", icon: ScanText },
  { id: "environment", label: "settings.environment", icon: KeyRound },
  { id: "skills", label: "settings.skills", icon: Zap },
  { id: "agents", label: "settings.agents", icon: Bot },
  { id: "mcp", label: "settings.mcp", icon: Grid2x2Plus },
  { id: "schedules", label: "settings.schedules", icon: Clock },
  { id: "appearance", label: "settings.appearance", icon: Palette },
  { id: "updates", label: "settings.updates", icon: Download },
] as const satisfies readonly SettingsSectionEntry[];

/** The fifteen section ids of the settings page. */
export type SettingsSection = (typeof settingsSections)[number]["id"];

export const defaultSettingsSection: SettingsSection = "models";

/** The section whose content an id shows: the appearance section stands in for an id the table does not name. */
export function shownSection(id: string): SettingsSection {
  return settingsSections.find((section) => section.id === id)?.id ?? "appearance";
}
