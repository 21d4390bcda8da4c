// Workbench inputs for view tests: the project Atlas open, no conversation, nothing running.
import { vi } from "vitest";
import { project } from "../../../foundation/workspace/testing/workspaceFixtures";
import { composerProps } from "../../composer/testing/composerFixtures";
import type { WorkbenchProps } from "../Workbench";

export function workbenchProps(fields: Partial<WorkbenchProps> = {}): WorkbenchProps {
  return {
    project: project("p1", { display_name: "Atlas" }),
    detail: null,
    imBindings: [],
    loading: false,
    hidden: false,
    sidebarCollapsed: false,
    previewOpen: false,
    previewMaximized: false,
    isRunning: false,
    activeRunId: null,
    decidingApprovalId: null,
    transcriptFollowRef: { current: true },
    chatDensity: "standard",
    composerProps: composerProps(),
    onCreateConversation: vi.fn(),
    onOpenProject: vi.fn(),
    onImBindingsChanged: vi.fn(async () => {}),
    onPreviewImage: vi.fn(),
    onOpenReference: vi.fn(),
    onDecideApproval: vi.fn(),
    onToggleSidebar: vi.fn(),
    onTogglePreview: vi.fn(),
    onTogglePreviewMaximized: vi.fn(),
    onAttachmentsOpenChange: vi.fn(),
    ...fields,
  };
}
