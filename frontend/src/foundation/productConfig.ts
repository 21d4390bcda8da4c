// The product's identity, taken from the repository's product.config.json when the frontend is built.
import productConfig from "../../../product.config.json";

export type ProductConfig = typeof productConfig;

export const PRODUCT_CONFIG: ProductConfig = productConfig;
