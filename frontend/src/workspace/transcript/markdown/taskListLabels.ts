// A task list item's checkbox stands before its words with nothing tying the two together, so a screen
// reader would announce a nameless checkbox. The words become the checkbox's name.
import type { Element, ElementContent, Root } from "hast";

const isList = (node: Element) => node.tagName === "ul" || node.tagName === "ol";

/** The words of an item, without those of the lists it holds. */
function itemText(nodes: readonly ElementContent[]): string {
  return nodes
    .map((node) => (node.type === "text" ? node.value : node.type === "element" && !isList(node) ? itemText(node.children) : ""))
    .join("");
}

/** The item's own checkbox: the first one outside the lists it holds. */
function checkboxOf(node: Element): Element | null {
  for (const child of node.children) {
    if (child.type !== "element" || isList(child)) continue;
    if (child.tagName === "input" && child.properties.type === "checkbox") return child;
    const found = checkboxOf(child);
    if (found) return found;
  }
  return null;
}

const isTaskItem = (node: Element) => {
  const classes = node.properties.className;
  return node.tagName === "li" && Array.isArray(classes) && classes.includes("task-list-item");
};

function labelItems(node: Root | Element) {
  for (const child of node.children) {
    if (child.type !== "element") continue;
    if (isTaskItem(child)) {
      const checkbox = checkboxOf(child);
      const name = itemText(child.children).replace(/\s+/g, " ").trim();
      if (checkbox && name && checkbox.properties.ariaLabel === undefined) checkbox.properties.ariaLabel = name;
    }
    labelItems(child);
  }
}

/** Names each task list checkbox by the words of its item. */
export function rehypeTaskListLabels() {
  return (tree: Root) => labelItems(tree);
}
