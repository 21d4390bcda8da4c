// @vitest-environment node
import { ApiError, apiErrorFromResponse, errorDetailCode, errorDetailMessage } from "./apiError";

describe("error details", () => {
  it.each([
    {
      name: "a list of entries joined with the full-width semicolon, skipping malformed elements",
      body: { detail: [{ loc: ["body", "name"], msg: "field required" }, { msg: "too long" }, 5, { loc: ["x"] }] },
      message: "body.name: field required；too long",
      code: null,
    },
    {
      name: "numbers in a location and non-text parts skipped",
      body: { detail: [{ loc: ["items", 2, null, { a: 1 }], msg: "bad" }] },
      message: "items.2: bad",
      code: null,
    },
    { name: "an object detail with only a code", body: { detail: { code: "im_credentials_required" } }, message: "im_credentials_required", code: "im_credentials_required" },
    { name: "an object detail with its own text and a code", body: { detail: { detail: "Secret missing", code: "x" } }, message: "Secret missing", code: "x" },
    { name: "a plain text detail", body: { detail: "Project not found" }, message: "Project not found", code: null },
    { name: "an empty text detail", body: { detail: "" }, message: "Bad Request", code: null },
    { name: "an empty list detail", body: { detail: [] }, message: "Bad Request", code: null },
    { name: "a list without usable entries", body: { detail: [{ msg: "" }, "text"] }, message: "Bad Request", code: null },
    { name: "an object detail with empty members", body: { detail: { detail: "", code: "" } }, message: "Bad Request", code: null },
    { name: "a code at the top level only", body: { code: "x" }, message: "Bad Request", code: null },
    { name: "a body that is a list", body: [{ detail: "no" }], message: "Bad Request", code: null },
    { name: "no body", body: undefined, message: "Bad Request", code: null },
  ])("reads $name", ({ body, message, code }) => {
    expect(errorDetailMessage(body, "Bad Request")).toBe(message);
    expect(errorDetailCode(body)).toBe(code);
  });
});

describe("apiErrorFromResponse", () => {
  it.each([
    { name: "a JSON error body", body: JSON.stringify({ detail: { detail: "Nope", code: "c" } }), message: "Nope", code: "c" },
    { name: "a body that is not JSON", body: "<html>oops</html>", message: "Conflict", code: null },
    { name: "an empty body", body: "", message: "Conflict", code: null },
  ])("builds an ApiError from $name", async ({ body, message, code }) => {
    const error = await apiErrorFromResponse(new Response(body, { status: 409, statusText: "Conflict" }));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name: "ApiError", message, code, status: 409 });
  });
});
