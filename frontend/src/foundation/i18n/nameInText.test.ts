import { translate } from "./translate";
import { nameInText, namesInText } from "./nameInText";

const isolated = (text: string) => `\u2068${text}\u2069`;

describe("a name in a text", () => {
  it.each([
    ["ARABIC LETTER MARK", "\u061C", "\\u061C"],
    ["LEFT-TO-RIGHT MARK", "\u200E", "\\u200E"],
    ["RIGHT-TO-LEFT MARK", "\u200F", "\\u200F"],
    ["LEFT-TO-RIGHT EMBEDDING", "\u202A", "\\u202A"],
    ["RIGHT-TO-LEFT EMBEDDING", "\u202B", "\\u202B"],
    ["POP DIRECTIONAL FORMATTING", "\u202C", "\\u202C"],
    ["LEFT-TO-RIGHT OVERRIDE", "\u202D", "\\u202D"],
    ["RIGHT-TO-LEFT OVERRIDE", "\u202E", "\\u202E"],
    ["LEFT-TO-RIGHT ISOLATE", "\u2066", "\\u2066"],
    ["RIGHT-TO-LEFT ISOLATE", "\u2067", "\\u2067"],
    ["FIRST STRONG ISOLATE", "\u2068", "\\u2068"],
    ["POP DIRECTIONAL ISOLATE", "\u2069", "\\u2069"],
    ["NULL", "\u0000", "\\u0000"],
    ["CHARACTER TABULATION", "\t", "\\u0009"],
    ["LINE FEED", "\n", "\\u000A"],
    ["ESCAPE", "\u001B", "\\u001B"],
    ["DELETE", "\u007F", "\\u007F"],
    ["NEXT LINE", "\u0085", "\\u0085"],
  ])("shows a %s as its code, and isolates the name", (_, control, shown) => {
    expect(nameInText(`report${control}dm.exe`)).toBe(isolated(`report${shown}dm.exe`));
  });

  it.each([
    ["every control of a name", "a\u202Eb\u2067c\u202Ed.exe", isolated("a\\u202Eb\\u2067c\\u202Ed.exe")],
    ["a name of controls alone", "\u202E\u202C", isolated("\\u202E\\u202C")],
    ["a Hebrew name, left as it is", "שלום.txt", isolated("שלום.txt")],
    ["an Arabic name, left as it is", "تقرير.md", isolated("تقرير.md")],
    ["an Adlam name (beyond the first plane)", "\u{1E900}\u{1E901}.txt", isolated("\u{1E900}\u{1E901}.txt")],
  ])("isolates %s", (_, name, shown) => {
    expect(nameInText(name)).toBe(shown);
  });

  it.each([
    ["a plain name", "notes.md"],
    ["an empty name", ""],
    ["a Chinese name", "报告 2024.md"],
    ["a name with a backslash, quotes and a joiner", 'a\\b "c" 👩\u200D💻.txt'],
    ["a name with combining marks", "re\u0301sume\u0301.pdf"],
  ])("leaves %s unchanged", (_, name) => {
    expect(nameInText(name)).toBe(name);
  });

  it("lists names each on its own", () => {
    expect(namesInText(["a.md", "b\u202Ec.md"])).toBe(`a.md, ${isolated("b\\u202Ec.md")}`);
  });

  it.each([
    ["en-US", "“\u2068report\\u202Edm.exe\u2069” can run as a program or script. Open it with the system anyway?"],
    ["zh-CN", "“\u2068report\\u202Edm.exe\u2069”可能会作为程序或脚本运行。仍要用系统打开吗？"],
  ] as const)("keeps the words of the text around it (%s)", (locale, text) => {
    expect(translate(locale, "preview.confirmOpenProgram", { name: nameInText("report\u202Edm.exe") })).toBe(text);
  });
});
