import { RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { IconButton } from "../../../foundation/controls/IconButton";
import { useI18n } from "../../../foundation/i18n/useI18n";
import type { ShownDiscovery } from "../mcpPageState";
import { discoveryDateText, discoveryStatusKey } from "./discoveryText";

export interface McpDiscoveryPanelProps {
  discovery: ShownDiscovery | null;
  /** Test and refresh are possible: nothing probing and the server ready. */
  canProbe: boolean;
  onRefresh(): void;
}

function CapabilityColumn<T>({ title, items, render }: { title: string; items: readonly T[]; render(item: T): ReactNode }) {
  const { t } = useI18n();
  return (
    <div className="mcp-discovery-column">
      <h3>{title}</h3>
      {items.length === 0 ? <p className="mcp-discovery-none">{t("mcp.noneDiscovered")}</p> : <ul className="qm-plain-list">{items.map(render)}</ul>}
    </div>
  );
}

/** The tools, prompts and resources discovered on the selected server. */
export function McpDiscoveryPanel({ discovery, canProbe, onRefresh }: McpDiscoveryPanelProps) {
  const i18n = useI18n();
  const { t } = i18n;
  const stale = discovery?.reply.status === "stale";
  const lists = discovery?.reply.discovery;
  return (
    <section className={stale ? "mcp-discovery stale" : "mcp-discovery"} aria-label={t("mcp.capabilityCatalog")}>
      <div className="mcp-discovery-heading">
        <div>
          <span className="eyebrow">{t("mcp.capabilityCatalog")}</span>
          <strong>{t(discoveryStatusKey(discovery))}</strong>
        </div>
        <IconButton className="mcp-inline-icon" label={t("mcp.refreshCapabilityCatalog")} icon={RefreshCw} size={15} disabled={!canProbe} onClick={onRefresh} />
      </div>
      {lists ? (
        <>
          <p className="mcp-discovery-date">{discoveryDateText(discovery.reply.discovered_at, i18n)}</p>
          <div className="mcp-discovery-grid">
            <CapabilityColumn
              title={t("mcp.tools", { count: lists.tools?.length ?? 0 })}
              items={lists.tools ?? []}
              render={(tool) => (
                <li key={tool.name}>
                  <strong>{tool.name}</strong>
                  {tool.description && <span>{tool.description}</span>}
                </li>
              )}
            />
            <CapabilityColumn
              title={t("mcp.prompts", { count: lists.prompts?.length ?? 0 })}
              items={lists.prompts ?? []}
              render={(prompt) => (
                <li key={prompt.name}>
                  <strong>{prompt.name}</strong>
                  {prompt.description && <span>{prompt.description}</span>}
                </li>
              )}
            />
            <CapabilityColumn
              title={t("mcp.resources", { count: lists.resources?.length ?? 0 })}
              items={lists.resources ?? []}
              render={(resource) => (
                <li key={resource.uri}>
                  <strong>{resource.name || resource.uri}</strong>
                  <span>{resource.uri}</span>
                </li>
              )}
            />
          </div>
        </>
      ) : (
        <p className="mcp-discovery-empty">{t(stale ? "mcp.staleHelp" : "mcp.catalogNotLoadedHelp")}</p>
      )}
    </section>
  );
}
