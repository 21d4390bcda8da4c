// The vision states of a model: their order, texts and icons, and which of them lets the model take images.
import { CircleDashed, Eye, EyeOff, type LucideIcon } from "lucide-react";
import type { I18nContextValue, TranslationKey } from "../i18n/i18nContext";
import type { VisionState } from "../runtime";

interface VisionStateRow {
  state: VisionState;
  label: TranslationKey;
  hint: TranslationKey;
  icon: LucideIcon;
}

/** In menu order. */
export const visionStates: readonly VisionStateRow[] = [
  { state: "supported", label: "chat.visionStateSupported", hint: "chat.visionStateSupportedHint", icon: Eye },
  { state: "unsupported", label: "chat.visionStateUnsupported", hint: "chat.visionStateUnsupportedHint", icon: EyeOff },
  { state: "unknown", label: "chat.visionStateUnknown", hint: "chat.visionStateUnknownHint", icon: CircleDashed },
];

const rowOf = (state: VisionState) => visionStates.find((row) => row.state === state) ?? visionStates[2]!;

type Translate = I18nContextValue["t"];

export const visionStateIcons: Readonly<Record<VisionState, LucideIcon>> = {
  supported: Eye,
  unsupported: EyeOff,
  unknown: CircleDashed,
};

export function visionStateLabel(t: Translate, state: VisionState): string {
  return t(rowOf(state).label);
}

export function visionStateHint(t: Translate, state: VisionState): string {
  return t(rowOf(state).hint);
}

export function visionStateOptionTitle(t: Translate, state: VisionState): string {
  return t("chat.visionStateOptionTitle", { state: visionStateLabel(t, state), hint: visionStateHint(t, state) });
}

/** Only a model judged "supported" is handed images; an unknown or absent state counts as text-only. */
export function isVisionSupported(state: VisionState | null | undefined): boolean {
  return state === "supported";
}
