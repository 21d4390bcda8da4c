import { PRODUCT_CONFIG } from "./productConfig";

describe("PRODUCT_CONFIG", () => {
  it("carries the shared document's values", () => {
    expect(PRODUCT_CONFIG.productName).toBe("Quillmere");
    expect(PRODUCT_CONFIG.runtime.writeTokenHeader).toBe("X-Quillmere-Request-Token");
    expect(PRODUCT_CONFIG.ports.installedRuntime).toBe(8767);
  });
});
