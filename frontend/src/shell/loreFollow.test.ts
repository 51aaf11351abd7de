import { beforeEach, describe, expect, it } from "vitest";
import { book, openFixtureBook, s } from "../test/storeFixture";
import { takeForeshadowChange, takeLoreChange } from "./loreFollow";

describe("card and foreshadow changes told by the back end", () => {
  beforeEach(() => openFixtureBook());

  it.each([
    ["the shown book", book.path, 1],
    ["the shown book written with other separators", book.path.replaceAll("/", "\\"), 1],
    ["another book", "/books/别处.dirad", 0],
  ])("make the pages read the cards again for %s", (_name, bookPath, bumped) => {
    const before = s().loreVersion;
    takeLoreChange({ bookPath });
    expect(s().loreVersion - before).toBe(bumped);
  });

  it.each([
    ["the shown book", book.path, 1],
    ["another book", "/books/别处.dirad", 0],
  ])("make the pages read the foreshadow registry again for %s, and only it", (_name, bookPath, bumped) => {
    const before = { foreshadow: s().foreshadowVersion, lore: s().loreVersion };
    takeForeshadowChange({ bookPath });
    expect(s().foreshadowVersion - before.foreshadow).toBe(bumped);
    expect(s().loreVersion).toBe(before.lore);
  });

  it("change nothing while no book is shown", () => {
    s().setBook(null);
    const before = s().loreVersion;
    takeLoreChange({ bookPath: book.path });
    expect(s().loreVersion).toBe(before);
  });
});
