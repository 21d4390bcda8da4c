import { fireEvent, render, screen } from "@testing-library/react";
import { detectReference, maxReferenceLength, trimReferenceToken } from "./detectReference";
import { markupReferencePattern, referenceCandidates, referencePattern } from "./referencePatterns";
import { gitReferenceWords, referenceExtensions, referenceRootNames, referenceWordPairs } from "./referenceTables";
import { PlainReferenceText, ReferenceText } from "./ReferenceText";
import { splitReferences, type ReferenceSegment } from "./splitReferences";

/** A segment as "plain text" or "[kind value | shown text]" (with "code " for code spans). */
const shown = (segments: ReferenceSegment[]) =>
  segments.map((segment) =>
    segment.reference
      ? `[${segment.code ? "code " : ""}${segment.reference.kind} ${segment.reference.value} | ${segment.text}]`
      : segment.text,
  );

describe("the tables", () => {
  it("hold every entry", () => {
    expect([referenceExtensions.size, referenceRootNames.size, gitReferenceWords.size, referenceWordPairs.size]).toEqual([
      63, 18, 5, 44,
    ]);
  });
});

// Every row gives the prose result and the plain result (the same unless markup is involved).
const rows: [string, string[], string[]?][] = [
  ["see src/app.ts:12.", ["see ", "[path src/app.ts | src/app.ts:12]", "."]],
  ["(see docs/readme.md)", ["(see ", "[path docs/readme.md | docs/readme.md]", ")"]],
  ["(docs/readme.md)", ["(docs/readme.md)"]],
  ["README.md", ["[path README.md | README.md]"]],
  [".env", [".env"]],
  ["`.env`", ["`.env`"], ["[code path .env | .env]"]],
  ["see [x](.env)", ["see [x]", "[path (.env | (.env]", ")"], ["see ", "[path .env | x]"]],
  ["config/.env", ["[path config/.env | config/.env]"]],
  ["e.g.", ["e.g."]],
  ["example.com", ["example.com"]],
  ["docs.example.com/guide/setup", ["docs.example.com/guide/setup"]],
  ["origin/main, @scope/pkg, text/plain, 2024/05/01, and/or, 1/2", ["origin/main, @scope/pkg, text/plain, 2024/05/01, and/or, 1/2"]],
  ["src/components", ["src/components"]],
  ["`src/components`", ["`src/components`"], ["[code path src/components | src/components]"]],
  ["[c](src/components)", ["[c](src/components)"], ["[path src/components | c]"]],
  ["src/components/", ["[path src/components/ | src/components/]"]],
  ["/usr/local", ["[path /usr/local | /usr/local]"]],
  ["/foo/bar", ["/foo/bar"]],
  ["C:\\Users\\me", ["[path C:\\Users\\me | C:\\Users\\me]"]],
  ["~/notes", ["[path ~/notes | ~/notes]"]],
  ["../lib/x", ["[path ../lib/x | ../lib/x]"]],
  ["(https://example.com/a).", ["(", "[url https://example.com/a | https://example.com/a]", ")."]],
  [
    "see https://en.wikipedia.org/wiki/Foo_(bar)).",
    ["see ", "[url https://en.wikipedia.org/wiki/Foo_(bar) | https://en.wikipedia.org/wiki/Foo_(bar)]", ")."],
  ],
  ["ftp://host/x", ["ftp://host/x"]],
  ["[the spec](docs/spec.md)", ["[the spec](docs/spec.md)"], ["[path docs/spec.md | the spec]"]],
  ["[home](not a target)", ["[home](not a target)"]],
  ["lib/a.ts#L10C2 and lib/b.ts:10:2", ["[path lib/a.ts | lib/a.ts#L10C2]", " and ", "[path lib/b.ts | lib/b.ts:10:2]"]],
  ["见 docs/说明.md。", ["见 ", "[path docs/说明.md | docs/说明.md]", "。"]],
  ["文件在 src/app.ts，", ["文件在 ", "[path src/app.ts | src/app.ts]", "，"]],
];

describe("splitReferences", () => {
  it.each(rows)("cuts %j in prose mode", (text, prose) => {
    expect(shown(splitReferences(text, referencePattern))).toEqual(prose);
  });

  it.each(rows)("cuts %j in plain mode", (text, prose, plain = prose) => {
    expect(shown(splitReferences(text, markupReferencePattern))).toEqual(plain);
  });

  it("gives the same segments when called twice in a row, even after the shared pattern was used", () => {
    const text = "open src/a.ts then https://example.com/x";
    referencePattern.exec(text);
    const first = splitReferences(text, referencePattern);
    expect(splitReferences(text, referencePattern)).toEqual(first);
    expect(shown(first)).toEqual(["open ", "[path src/a.ts | src/a.ts]", " then ", "[url https://example.com/x | https://example.com/x]"]);
  });
});

describe("reference candidates", () => {
  // Every text of up to three of these pieces (and of four of the path-shaped ones): the scan finds
  // exactly the matches the patterns give when the expression engine walks them.
  const pieces = ["http://", "a", "1", ".", "..", "/", "\\", "c:", "~", "(", ")", "[", "](", "\x60", " ", "-", "@", "md", "中", "𝒜", "\u212a", "\n", "|"];
  const pathPieces = ["h", "ttp://", "a", ".", "/", "\\", "c:", "~", ")", "[", "](", "\x60", " ", "md"];
  const texts = (from: string[], length: number): string[] =>
    length === 0 ? [""] : texts(from, length - 1).flatMap((text) => from.map((piece) => text + piece));
  const corpus = [1, 2, 3].flatMap((length) => texts(pieces, length)).concat(texts(pathPieces, 4));
  const byExpression = (text: string, pattern: RegExp) =>
    [...text.matchAll(new RegExp(pattern.source, pattern.flags))].map((match) => [match.index, match[0], match[1], match[2], match[3]]);
  const byScan = (text: string, pattern: RegExp) =>
    [...referenceCandidates(text, pattern)].map((match) => [match.index, match.whole, match.linkLabel, match.linkTarget, match.codeContent]);

  it.each([
    ["running text", referencePattern],
    ["plain mode", markupReferencePattern],
  ])("are the pattern's own matches in %s", (_, pattern) => {
    const differing = corpus.filter((text) => JSON.stringify(byScan(text, pattern)) !== JSON.stringify(byExpression(text, pattern)));
    expect(differing).toEqual([]);
  });

  // Runs that the expression would measure again from each of their positions, and the path after them
  // still found. Read once, a run takes milliseconds; measured from every position, tens of seconds, which
  // the time limit of 20 s catches.
  const run = (unit: string, length = 200_000) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
  it.each([
    ["letters", run("a")],
    ["digits", run("7")],
    ["CJK", run("文")],
    ["dotted names", run("a.")],
    ["hyphenated names", run("a-")],
    ["parentheses", run("(")],
    ["a path of closing parentheses", "/usr/" + run(")")],
    ["dots after a slash", "/usr/" + run(".") + "x"],
    ["slashes", "src" + run("/") + "x"],
    ["opening brackets", run("[")],
    ["links without an end", run("[x](")],
    ["backticks without an end", run("\x60a")],
  ])("cut %s followed by a path in passing", (_, long) => {
    for (const pattern of [referencePattern, markupReferencePattern]) {
      const segments = splitReferences(`${long} src/a.ts`, pattern);
      expect(shown(segments).at(-1)).toBe("[path src/a.ts | src/a.ts]");
      expect(segments.map((segment) => segment.text).join("")).toBe(`${long} src/a.ts`);
    }
  }, 20_000);

  it("leave a token of running text longer than the limit as plain text", () => {
    const path = (length: number) => "src/" + "a".repeat(length - 7) + ".ts";
    expect(detectReference(path(maxReferenceLength))).toEqual({ kind: "path", value: path(maxReferenceLength) });
    expect(detectReference(path(maxReferenceLength + 1))).toBeNull();
    expect(shown(splitReferences(`see ${path(maxReferenceLength + 1)}`, referencePattern))).toEqual([`see ${path(maxReferenceLength + 1)}`]);
  });

  it("take a link target or a code span at any length", () => {
    const link = `https://downloads.example.com/build.zip?signature=${"a".repeat(3000)}`.slice(0, 3000);
    expect(detectReference(link, true)).toEqual({ kind: "url", value: link });
    expect(shown(splitReferences(`get [the build](${link})`, markupReferencePattern))).toEqual(["get ", `[url ${link} | the build]`]);
    expect(shown(splitReferences(`get \x60${link}\x60`, markupReferencePattern))).toEqual(["get ", `[code url ${link} | ${link}]`]);
    // The same address in running text is too long to be one.
    expect(shown(splitReferences(`get ${link}`, referencePattern))).toEqual([`get ${link}`]);
  });
});

describe("detectReference", () => {
  it.each([
    ["application/json", false],
    ["image/png", true],
    ["2024-05-01", true],
    ["12/31", true],
    ["and/or", true],
    ["AND/OR/", true],
    ["1/2", true],
    ["输入/输出", true],
    ["origin/main", true],
    ["refs/heads/main", true],
    ["@scope/pkg", true],
    ["example.com/docs", true],
    ["ftp://host/x", true],
    ["file:///etc/hosts", true],
    ["#L10", true],
    ["", true],
    ["notes", true],
  ])("refuses %j (explicit: %s)", (token, explicit) => {
    expect(detectReference(token, explicit)).toBeNull();
  });

  it.each([
    [".env", true, ".env"],
    [".gitignore", true, ".gitignore"],
    ["config/.env", false, "config/.env"],
    ["src/components", false, null],
    ["src/components", true, "src/components"],
    ["src/app.ts#L10C2", false, "src/app.ts"],
    ["src/app.ts#l10", false, "src/app.ts"],
    ["src/app.ts:10:2", false, "src/app.ts"],
    ["src/app.ts:10", false, "src/app.ts"],
    ["D:/work/report.PDF", false, "D:/work/report.PDF"],
    ["/Users/me/notes", false, "/Users/me/notes"],
    ["./scripts/run", false, "./scripts/run"],
    ["notes/todo.md。", false, "notes/todo.md"],
    ["notes/todo.md，", false, "notes/todo.md"],
  ])("reads %j (explicit: %s) as the path %j", (token, explicit, value) => {
    expect(detectReference(token, explicit)).toEqual(value === null ? null : { kind: "path", value });
  });

  it.each([
    ["HTTPS://Example.COM", "https://example.com/"],
    ["https://example.com/a b", "https://example.com/a%20b"],
    ["http://example.com/x?q=1#top", "http://example.com/x?q=1#top"],
    ["https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"],
    ["https://example.com/x).", "https://example.com/x"],
  ])("normalises the URL %j", (token, value) => {
    expect(detectReference(token)).toEqual({ kind: "url", value });
  });

  it("refuses an http address that does not parse", () => {
    expect(detectReference("http://exa mple.com")).toBeNull();
  });
});

describe("trimReferenceToken", () => {
  it.each([
    ["a.md.", "a.md"],
    ["a.md?!", "a.md"],
    ["a.md、", "a.md"],
    ["a.md)", "a.md"],
    ["(a.md)", "(a.md)"],
    ["x[1]]", "x[1]"],
    ["f{a}}).", "f{a}"],
    ["...", ""],
  ])("trims %j to %j", (token, trimmed) => {
    expect(trimReferenceToken(token)).toBe(trimmed);
  });
});

describe("ReferenceText", () => {
  const label = (value: string) => `Open ${value}`;

  it("makes buttons that open the reference and keep the press to themselves", () => {
    const open = vi.fn();
    const outer = vi.fn();
    render(
      <p onClick={outer}>
        <ReferenceText content="see src/app.ts:12." mode="prose" onOpenReference={open} referenceLabel={label} />
      </p>,
    );
    const button = screen.getByRole("button", { name: "src/app.ts:12" });
    expect(button).toHaveAccessibleDescription("Open src/app.ts");
    expect(button).toHaveAttribute("title", "Open src/app.ts");
    expect(button).toHaveClass("message-content-link");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    fireEvent(button, click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith({ kind: "path", value: "src/app.ts" });
    expect(outer).not.toHaveBeenCalled();
    expect(button.parentElement).toHaveTextContent("see src/app.ts:12.");
  });

  it("marks a code span's button and hides its backticks in plain mode", () => {
    render(<PlainReferenceText content="run `scripts/test.sh` now" onOpenReference={() => {}} referenceLabel={label} />);
    const button = screen.getByRole("button", { name: "Open scripts/test.sh" });
    expect(button).toHaveAttribute("title", "Open scripts/test.sh");
    expect(button).toHaveClass("message-content-link", "message-content-link-code");
    expect(button.parentElement).toHaveTextContent("run scripts/test.sh now");
  });

  it.each([
    ["a bare path", "see src/app.ts", "src/app.ts", "Open src/app.ts", "Open src/app.ts"],
    ["a path with its line", "see src/app.ts:12", "src/app.ts:12", "Open src/app.ts", "src/app.ts:12"],
    ["a link to the address it reads", "[https://example.com](https://example.com)", "https://example.com", "Open https://example.com/", "Open https://example.com/"],
    ["a link with words of its own", "[the spec](docs/spec.md)", "the spec", "Open docs/spec.md", "the spec"],
  ])("names %s by its label when the label holds the words shown, else by those words", (_, content, text, title, name) => {
    render(<PlainReferenceText content={content} onOpenReference={() => {}} referenceLabel={label} />);
    const button = screen.getByRole("button", { name });
    expect(button.textContent).toBe(text);
    expect(button).toHaveAttribute("title", title);
  });

  it("makes no buttons without a handler", () => {
    const { container } = render(<PlainReferenceText content="[the spec](docs/spec.md) and src/a.ts" referenceLabel={label} />);
    expect(screen.queryByRole("button")).toBeNull();
    expect(container).toHaveTextContent("[the spec](docs/spec.md) and src/a.ts");
  });
});
