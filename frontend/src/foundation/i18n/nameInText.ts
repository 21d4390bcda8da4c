// A name from disk or from the runtime as a question, a notice or a title puts it among its own words. A
// bidirectional control inside a name reorders what follows it, the sentence's words included: the file
// "report<U+202E>dm.exe" reads "reportexe.md"; other controls (a line feed, an escape) show as a blank or
// as nothing. So each control shows as its code ("\u202E"), and a name that held one, or holds
// right-to-left letters, is isolated (U+2068 … U+2069) and laid out on its own. Any other name cannot
// move the words around it and is left as it is. Lists and tabs show names this way too.

const control = /[\p{Bidi_Control}\p{Cc}]/gu;
/** The blocks of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko, … and their forms). */
const rightToLeft = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

const firstStrongIsolate = "\u2068";
const popDirectionalIsolate = "\u2069";

/** The code of a control as text, "\u202E". */
const visibleControl = (character: string) => `\\u${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}`;

/** `name` as it goes into a text of the interface: its controls visible, and isolated when it could
 * otherwise reorder the words around it. */
export function nameInText(name: string): string {
  const visible = name.replace(control, visibleControl);
  return visible !== name || rightToLeft.test(name) ? `${firstStrongIsolate}${visible}${popDirectionalIsolate}` : name;
}

/** Names listed in one text, each as `nameInText` gives it. */
export const namesInText = (names: readonly string[]) => names.map(nameInText).join(", ");
