// The web section's state, held by the settings page so that it lives as long as the page.
import type { SectionVisit } from "../frame/sectionVisit";
import { type PublicationSettingsState, usePublicationSettings } from "./usePublicationSettings";
import { type PreviewBrowserSettingsState, usePreviewBrowserSettings } from "./usePreviewBrowserSettings";
import { type WebAccessSettingsState, useWebAccessSettings } from "./useWebAccessSettings";

export interface WebSettingsState {
  publication: PublicationSettingsState;
  preview: PreviewBrowserSettingsState;
  access: WebAccessSettingsState;
}

/** Each group loads on every entry into the section and then works on its own. */
export function useWebSettings(visit: SectionVisit): WebSettingsState {
  const publication = usePublicationSettings(visit);
  const access = useWebAccessSettings(visit);
  // Both reads fill the search limit: the answer that arrives last decides.
  const preview = usePreviewBrowserSettings(visit, access.setLimit);
  return { publication, preview, access };
}
