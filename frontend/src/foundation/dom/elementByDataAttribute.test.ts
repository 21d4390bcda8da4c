import { elementByDataAttribute } from "./elementByDataAttribute";

describe("elementByDataAttribute", () => {
  it.each(['a"b', "a]b", "a\\b", "a b", 'x"] , [data-message-id', "1st"])("finds the element of id %j and no other", (id) => {
    const container = document.createElement("div");
    for (const value of ["other", id, `${id}-later`]) {
      const article = document.createElement("article");
      article.setAttribute("data-message-id", value);
      container.append(article);
    }
    expect(elementByDataAttribute(container, "data-message-id", id)).toBe(container.children[1]);
  });

  it("gives nothing for an id no element carries", () => {
    expect(elementByDataAttribute(document.body, "data-message-id", "missing")).toBeNull();
  });
});
