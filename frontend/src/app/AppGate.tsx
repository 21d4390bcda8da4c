import { WorkspaceShell } from "./WorkspaceShell";

/** Chooses the screen; the desktop build has one. */
export function AppGate() {
  return <WorkspaceShell />;
}
