import { describe, expect, it } from "vitest";
import cases from "../../../../tests/fixtures/story_weave_check_cases.json";
import { checkPageDocument } from "./check";

// The page and the back end share one table of documents; the back end's
// suite reads the same file.
describe("the page document check", () => {
  it.each(cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(checkPageDocument(c.document, c.unit === "集")).toBe(c.page === "pass");
  });
});
