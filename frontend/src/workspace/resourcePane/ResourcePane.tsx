// Placeholder for the resource pane: the shell mounts it with its final props; the file tree, tabs and
// previews are built with the pane.
import type { Project } from "../../foundation/runtime";
import type { MessageImagePreview, PreviewOpenRequest } from "./paneRequests";

export interface ResourcePaneProps {
  project: Project | null;
  workspaceKey: string | null;
  open: boolean;
  /** Something is drawn over the page: native previews must hide, as they would cover it. */
  occluded: boolean;
  workspaceRevision: number;
  onClose(): void;
  onNotice(message: string): void;
  canRecognizeImages: boolean;
  messageImagePreview: MessageImagePreview | null;
  previewOpenRequest: PreviewOpenRequest | null;
  onRecognizeImage(path: string): Promise<void>;
}

export function ResourcePane({ open, occluded }: ResourcePaneProps) {
  return (
    <aside
      className={`preview-rail${open ? " open" : ""}`}
      data-placeholder="ResourcePane"
      data-occluded={occluded ? "true" : undefined}
    />
  );
}
