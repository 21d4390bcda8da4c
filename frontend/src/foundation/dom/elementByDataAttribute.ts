// Finding an element by an identifier it carries in a data attribute; the identifier is escaped so that
// no value can change what the selector means.

export function elementByDataAttribute<T extends Element = HTMLElement>(
  container: ParentNode,
  attribute: string,
  value: string,
): T | null {
  return container.querySelector<T>(`[${attribute}="${CSS.escape(value)}"]`);
}
