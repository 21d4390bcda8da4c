// Stand-in for the view of a file tab (text, markdown, images, media, documents), mounted with the props
// it works with; the views themselves come with the file tabs.
import { FileText } from "lucide-react";
import type { Project } from "../../foundation/runtime";
import type { ResourceStore, ResourceTab, StoreChange } from "./store/resourceStore";

export interface ResourceDocumentViewProps {
  project: Project | null;
  storeKey: string;
  store: ResourceStore;
  tab: ResourceTab;
  /** Shows the text editor instead of the rendered view. */
  editing: boolean;
  updateStore(key: string, projectId: string, change: StoreChange): void;
  onNotice(message: string): void;
  onOpenWebUrl(url: string): void;
}

export function ResourceDocumentView({ tab, editing }: ResourceDocumentViewProps) {
  return (
    <div className="resource-document" data-placeholder="ResourceDocumentView" data-editing={editing ? "true" : undefined}>
      <div className="resource-empty">
        <FileText aria-hidden="true" size={28} />
        <strong>{tab.name}</strong>
      </div>
    </div>
  );
}
