// The words the capability catalog shows for the discovery on screen.
import type { I18nContextValue } from "../../../foundation/i18n/i18nContext";
import type { ShownDiscovery } from "../mcpPageState";

type Translation = Pick<I18nContextValue, "t" | "formatDateTime">;

/** The heading's status: a test result, a stale or a current catalog, or none loaded. */
export function discoveryStatusKey(shown: ShownDiscovery | null) {
  const stale = shown?.reply.status === "stale";
  if (shown?.reply.discovery) {
    if (shown.persisted === false) return "mcp.connectionTest" as const;
    return stale ? ("mcp.catalogStale" as const) : ("mcp.catalogAvailable" as const);
  }
  return stale ? ("mcp.catalogStale" as const) : ("mcp.catalogNotLoaded" as const);
}

/** When the catalog was discovered: not stored, the raw text when it is no date, else the locale's date. */
export function discoveryDateText(discoveredAt: string | null | undefined, { t, formatDateTime }: Translation): string {
  if (!discoveredAt) return t("mcp.notPersisted");
  if (Number.isNaN(new Date(discoveredAt).getTime())) return discoveredAt;
  return t("mcp.discovered", { date: formatDateTime(discoveredAt) });
}

/** The catalog tab's label, counting every capability when the lists are there. */
export function catalogTabLabel(shown: ShownDiscovery | null, { t }: Pick<Translation, "t">): string {
  const lists = shown?.reply.discovery;
  if (!lists) return t("mcp.capabilityCatalog");
  const count = (lists.tools?.length ?? 0) + (lists.prompts?.length ?? 0) + (lists.resources?.length ?? 0);
  return t("mcp.capabilityCatalogWithCount", { count });
}
