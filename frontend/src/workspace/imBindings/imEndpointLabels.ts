// How an IM endpoint is named in the panel.
import type { TranslationKey } from "../../foundation/i18n/i18nContext";
import type { ImEndpoint } from "../../foundation/runtime";
import { imProviderLabel, stripImProviderPrefix } from "../transcript/messages/imSourceLabel";

type Translate = (key: TranslationKey) => string;

export { imProviderLabel };

export const imSubjectLabel = (subjectType: string, t: Translate) => t(subjectType === "direct" ? "chat.imSubjectDirect" : "chat.imSubjectGroup");

export const imChannelLabel = (endpoint: Pick<ImEndpoint, "channel_name" | "channel_id">) => endpoint.channel_name || endpoint.channel_id;

/** The chat's own name, without a leading provider name that the description already gives. */
export function imEndpointName(endpoint: Pick<ImEndpoint, "display_name" | "subject_id" | "provider">, t: Translate): string {
  const name = (endpoint.display_name || endpoint.subject_id).trim();
  return stripImProviderPrefix(name, endpoint.provider, t) || endpoint.subject_id;
}

export function imEndpointDescription(endpoint: ImEndpoint, t: Translate): string {
  return [imProviderLabel(endpoint.provider, t), imEndpointName(endpoint, t), imSubjectLabel(endpoint.subject_type, t), imChannelLabel(endpoint)].join(" · ");
}
