import { describe, expect, it } from "vitest";
import bootPage from "../index.html?raw";
import { PRODUCT_CONFIG } from "./foundation/productConfig";

const DARK = ["#111311", "#e7e9e5", "#899487", "#393c45", "#b6e85b"];
const LIGHT = ["#f5f7f4", "#172019", "#556352", "#d4d4d8", "#4b7724"];
const PROPERTIES = ["--boot-bg", "--boot-fg", "--boot-muted", "--boot-ring", "--boot-accent"];

const page = new DOMParser().parseFromString(bootPage, "text/html");
const bootScripts = [...page.head.querySelectorAll("script:not([src])")];
const bootScript = bootScripts[0]?.textContent ?? "";

type Storage = Record<string, string> | "throws";

// Runs the boot script against a stand-in window and answers the colours it set.
function placeholderColours(storage: Storage, systemScheme?: "light" | "dark" | "throws"): string[] {
  const set = new Map<string, string>();
  const localStorage = {
    getItem(key: string) {
      if (storage === "throws") throw new Error("storage is disabled");
      return key in storage ? storage[key] : null;
    },
  };
  const matchMedia =
    systemScheme === undefined
      ? undefined
      : (query: string) => {
          if (systemScheme === "throws") throw new Error("no media");
          return { matches: query === "(prefers-color-scheme: light)" && systemScheme === "light" };
        };
  const fakeWindow = { localStorage, matchMedia };
  const fakeDocument = { documentElement: { style: { setProperty: (name: string, value: string) => set.set(name, value) } } };
  new Function("window", "document", bootScript)(fakeWindow, fakeDocument);
  return PROPERTIES.map((name) => set.get(name) ?? "unset");
}

const theme = PRODUCT_CONFIG.storage.theme;
const legacyTheme = PRODUCT_CONFIG.migration.legacyTheme;

describe("boot page", () => {
  it.each<[string, Storage, ("light" | "dark" | "throws")?]>([
    ["a stored light", { [theme]: "light" }],
    ["system under a light system scheme", { [theme]: "system" }, "light"],
    ["the legacy key alone holding light", { [legacyTheme]: "light" }],
    ["an empty value with the legacy key holding light", { [theme]: "", [legacyTheme]: "light" }],
  ])("paints the light placeholder for %s", (_title, storage, scheme) => {
    expect(placeholderColours(storage, scheme)).toEqual(LIGHT);
  });

  it.each<[string, Storage, ("light" | "dark" | "throws")?]>([
    ["Dark", { [theme]: "Dark" }],
    ["an empty value", { [theme]: "" }],
    ["a throwing storage", "throws"],
    ["nothing stored", {}],
    ["dark over a light legacy value", { [theme]: "dark", [legacyTheme]: "light" }],
    ["LIGHT in other letter case", { [theme]: "LIGHT" }],
    ["system under a dark system scheme", { [theme]: "system" }, "dark"],
    ["system without the media facility", { [theme]: "system" }],
    ["system with a throwing media query", { [theme]: "system" }, "throws"],
  ])("paints the dark placeholder for %s", (_title, storage, scheme) => {
    expect(placeholderColours(storage, scheme)).toEqual(DARK);
  });

  it("has one inline script, then the style element with the nonce placeholder", () => {
    expect(bootScripts).toHaveLength(1);
    const style = page.head.querySelector("style");
    expect(style?.getAttribute("nonce")).toBe("__QUILLMERE_STYLE_NONCE__");
    expect(bootScripts[0]?.compareDocumentPosition(style!)).toBe(Node.DOCUMENT_POSITION_FOLLOWING);
    expect(page.documentElement.lang).toBe("en");
    expect(page.title).toBe("Quillmere");
  });

  it("shows the placeholder with its roles inside the root", () => {
    const placeholder = page.querySelector("#root > .app-boot");
    expect(placeholder?.getAttribute("role")).toBe("status");
    expect(placeholder?.getAttribute("aria-live")).toBe("polite");
    expect(placeholder?.getAttribute("aria-busy")).toBe("true");
    expect(placeholder?.querySelector(".app-boot-inner > .app-boot-spinner")?.getAttribute("aria-hidden")).toBe("true");
    expect(placeholder?.querySelector(".app-boot-inner > .app-boot-label")?.textContent).toBe(PRODUCT_CONFIG.productName);
  });
});
