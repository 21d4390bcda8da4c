// KaTeX's faces hide a formula's text until they are loaded, and their arrival lays out again every formula
// shown meanwhile. The faces nearly every formula uses are asked for as soon as the page first has markdown
// parsed: they load while the worker parses, so the first answers are built and laid out once, with them.
const everydayMathFaces = ["1em KaTeX_Main", "italic 1em KaTeX_Math", "1em KaTeX_Size1", "1em KaTeX_Size2"] as const;

/** Starts loading the everyday math faces of the style sheet into `fonts`; nothing where there are none. */
export function loadMathFonts(fonts: Pick<FontFaceSet, "load"> | undefined = typeof document === "undefined" ? undefined : document.fonts): void {
  if (!fonts) return;
  // A face that fails to load leaves its formulas to the fallback, as it would without this.
  for (const face of everydayMathFaces) fonts.load(face).catch(() => {});
}
