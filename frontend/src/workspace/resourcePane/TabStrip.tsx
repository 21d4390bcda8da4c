import { Plus, X } from "lucide-react";
import { useI18n } from "../../foundation/i18n/useI18n";
import { resourceTabIcon } from "./resourceTabIcon";
import type { ResourceTab } from "./store/resourceStore";

export interface TabStripProps {
  tabs: ResourceTab[];
  activeId: string | null;
  onActivate(tabId: string): void;
  onClose(tabId: string): void;
  onAddWebTab(): void;
}

export function TabStrip({ tabs, activeId, onActivate, onClose, onAddWebTab }: TabStripProps) {
  const { t } = useI18n();
  // The list holds only its tabs. A tab closes by its Delete key, the tab pattern's way; the close button
  // is the pointer's and stays out of the accessibility tree and the tab order.
  return (
    <div className="resource-tabs">
      <div className="resource-tab-list" role="tablist" aria-label={t("preview.openResources")}>
        {tabs.map((tab) => {
          const Icon = resourceTabIcon(tab);
          const active = tab.id === activeId;
          const closeLabel = t("preview.close", { name: tab.name });
          return (
            <div key={tab.id} className={`resource-tab${active ? " active" : ""}`}>
              <button
                type="button"
                role="tab"
                className="resource-tab-button"
                aria-selected={active}
                aria-keyshortcuts="Delete"
                title={tab.name}
                onClick={() => onActivate(tab.id)}
                onKeyDown={(event) => {
                  if (event.key !== "Delete") return;
                  event.preventDefault();
                  onClose(tab.id);
                }}
              >
                <Icon aria-hidden="true" size={14} />
                <span className="resource-tab-name">{tab.name}</span>
              </button>
              <button type="button" className="resource-tab-close" title={closeLabel} aria-hidden="true" tabIndex={-1} onClick={() => onClose(tab.id)}>
                <X aria-hidden="true" size={13} />
              </button>
            </div>
          );
        })}
      </div>
      <button type="button" className="resource-tab-add" title={t("preview.openWebPage")} aria-label={t("preview.openWebPage")} onClick={onAddWebTab}>
        <Plus aria-hidden="true" size={15} />
      </button>
    </div>
  );
}
