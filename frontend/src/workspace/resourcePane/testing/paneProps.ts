// The pane's props in component tests: an open pane of one project and conversation, nothing requested.
import type { Project } from "../../../foundation/runtime";
import type { ResourcePaneProps } from "../ResourcePane";

export const paneProject: Project = { id: "p1", canonical_path: "/home/u/Atlas", display_name: "Atlas", trust_state: "trusted", archived: false, removed: false };

export function paneProps(fields: Partial<ResourcePaneProps> = {}): ResourcePaneProps {
  return {
    project: paneProject,
    workspaceKey: "p1:c1",
    open: true,
    occluded: false,
    workspaceRevision: 0,
    onClose: vi.fn(),
    onNotice: vi.fn(),
    canRecognizeImages: false,
    messageImagePreview: null,
    previewOpenRequest: null,
    onRecognizeImage: vi.fn(),
    onUnsavedTextsChange: vi.fn(),
    ...fields,
  };
}
