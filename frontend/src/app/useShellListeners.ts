// The shell's page-wide listeners: closing action menus, closing native previews when the page goes, and
// the project visibility event of other page code.
import { useEffect, type RefObject } from "react";
import { errorMessage } from "../foundation/errorMessage";
import { PRODUCT_CONFIG } from "../foundation/productConfig";
import type { RuntimeClient } from "../foundation/runtime";
import { invoke } from "../foundation/shellBridge";
import type { WorkspaceDispatch } from "../foundation/workspace/workspaceAction";
import type { WorkspaceState } from "../foundation/workspace/workspaceState";

export const externalProjectVisibilityEvent = `${PRODUCT_CONFIG.slug}:external-project-visibility-change`;

/** A pointer press outside a menu of a kind closes that kind's menu; Escape closes both. */
export function useMenuClosing(dispatch: WorkspaceDispatch): void {
  useEffect(() => {
    const closeMenus = (keep: string | null) => {
      if (keep !== "project") dispatch({ type: "SET", key: "openProjectMenuId", value: null });
      if (keep !== "conversation") dispatch({ type: "SET", key: "openConversationMenuId", value: null });
    };
    const onPointerDown = (event: PointerEvent) => {
      const menu = event.target instanceof Element ? event.target.closest("[data-action-menu]") : null;
      closeMenus(menu?.getAttribute("data-action-menu") ?? null);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeMenus(null);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [dispatch]);
}

/** Native previews outlive the page unless closed: inside the shell, a hidden page closes them all. */
export function usePageHideClosesPreviews(inShell: boolean): void {
  useEffect(() => {
    if (!inShell) return;
    const closeAll = () => void invoke("preview_webview_close_all").catch(() => {});
    window.addEventListener("pagehide", closeAll);
    return () => window.removeEventListener("pagehide", closeAll);
  }, [inShell]);
}

export interface ProjectVisibilityDeps {
  client: Pick<RuntimeClient, "projects">;
  stateRef: RefObject<WorkspaceState>;
  dispatch: WorkspaceDispatch;
  abandonSelection(): void;
}

/** Other page code that shows or hides a project behind the workspace's back announces it; the project
 * list is reloaded, and a project that is gone from every list is closed. */
export function useExternalProjectVisibility({ client, stateRef, dispatch, abandonSelection }: ProjectVisibilityDeps): void {
  useEffect(() => {
    const onChange = async (event: Event) => {
      const visible = (event as CustomEvent<{ visible?: unknown } | null>).detail?.visible === true;
      try {
        dispatch({ type: "SET", key: "projects", value: await client.projects(stateRef.current.projectListState) });
        const open = stateRef.current.project;
        if (visible || !open) return;
        const lists = await Promise.all((["active", "archived", "removed"] as const).map((filter) => client.projects(filter)));
        if (!lists.some((list) => list.some((entry) => entry.id === open.id))) {
          abandonSelection();
          dispatch({ type: "CLEAR_WORKSPACE" });
        }
      } catch (error) {
        dispatch({ type: "SET", key: "notice", value: errorMessage(error) });
      }
    };
    window.addEventListener(externalProjectVisibilityEvent, onChange);
    return () => window.removeEventListener(externalProjectVisibilityEvent, onChange);
  }, [client, stateRef, dispatch, abandonSelection]);
}
