// The explorer's rows, windowed: one flat list of every visible row, of which only those near the
// scrolled-to place are in the document, so that folders of thousands of files stay quick.
import { observeElementRect, useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef } from "react";
import type { ProjectResource } from "../../../foundation/runtime";
import type { ResourceStore } from "../store/resourceStore";
import { visibleTreeRows } from "./explorerTree";
import { ResourceTreeRow } from "./ResourceTreeRow";

/** Every row is this tall (the style sheet holds it to that). */
export const treeRowHeight = 28;
/** Assumed while the list cannot be measured (before layout, or where nothing is laid out). */
const unmeasuredRect = { width: 240, height: 640 };

export interface ResourceTreeProps {
  store: Pick<ResourceStore, "tree" | "children" | "nextOffsets" | "expanded" | "showHiddenFiles">;
  selectedPath: string | null;
  onToggleDirectory(entry: ProjectResource): void;
  onOpenFile(entry: ProjectResource): void;
  onContextMenu(entry: ProjectResource, position: { x: number; y: number }): void;
  onLoadMore(folder: string): void;
}

export function ResourceTree({ store, selectedPath, ...handlers }: ResourceTreeProps) {
  const { tree, children, nextOffsets, expanded, showHiddenFiles } = store;
  const rows = useMemo(
    () => visibleTreeRows({ tree, children, nextOffsets, expanded, showHiddenFiles }),
    [tree, children, nextOffsets, expanded, showHiddenFiles],
  );
  const scroller = useRef<HTMLElement>(null);
  const windowed = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => treeRowHeight,
    getItemKey: (index) => {
      const row = rows[index]!;
      return row.kind === "entry" ? `e:${row.entry.path}` : `m:${row.folder}`;
    },
    overscan: 12,
    initialRect: unmeasuredRect,
    observeElementRect: (instance, report) => observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : unmeasuredRect)),
  });
  const shown = windowed.getVirtualItems();
  const before = shown[0]?.start ?? 0;
  return (
    <nav ref={scroller} className="resource-tree">
      <div className="resource-tree-rows" style={{ height: windowed.getTotalSize(), paddingTop: before }}>
        {shown.map((item) => (
          <ResourceTreeRow key={item.key} row={rows[item.index]!} selectedPath={selectedPath} {...handlers} />
        ))}
      </div>
    </nav>
  );
}
