export interface ShellLayout {
  sidebarWidth: number;
  previewWidth: number;
  sidebarCollapsed: boolean;
}

export const defaultSidebarWidth = 280;
export const defaultPreviewWidth = 420;

export const defaultShellLayout: Readonly<ShellLayout> = Object.freeze({
  sidebarWidth: defaultSidebarWidth,
  previewWidth: defaultPreviewWidth,
  sidebarCollapsed: false,
});
