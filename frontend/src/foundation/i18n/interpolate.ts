import { PRODUCT_CONFIG } from "../productConfig";

export type MessageParams = Readonly<Record<string, string | number>>;

const builtInValues: MessageParams = {
  productName: PRODUCT_CONFIG.productName,
  productNameUpper: PRODUCT_CONFIG.productName.toUpperCase(),
};

const placeholderPattern = /\{([A-Za-z0-9_]+)\}/g;

/** Fills `{name}` placeholders in one left-to-right pass. Parameters override the built-in product names,
 * unknown placeholders stay as written, and inserted values are never scanned again. */
export function interpolate(text: string, params?: MessageParams): string {
  const values = params ? { ...builtInValues, ...params } : builtInValues;
  return text.replace(placeholderPattern, (placeholder, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : placeholder,
  );
}
