import { describe, expect, it } from "vitest";
import type { AnchorView } from "../../../bridge/wireForeshadow";
import { installFakeIpc } from "../../../test/fakeIpc";
import { openFixtureBook, s } from "../../../test/storeFixture";
import { useAppStore } from "../../../store/appStore";
import { PASSAGE_MOVED, locatePassage, type LocatePage } from "./locate";

const content = "前言。\r\n她又看见那只铜铃。";
const anchor: AnchorView = {
  id: 30,
  chapterId: 2,
  chapterTitle: "第二章",
  quote: "铜铃",
  start: 11,
  end: 13,
  live: true,
  state: "normal",
  registeredQuote: "铜铃",
  registeredUnique: true,
  chapterDeleted: false,
  clue: true,
  reveal: false,
};

function setup(openChapter: number | null, editorText: string | null) {
  openFixtureBook();
  useAppStore.setState({ view: "write" });
  installFakeIpc({
    get_chapter: () => ({ id: 2, content, contentHash: "h" }),
    foreshadow_chapter_registry: () => ({ session: "1", anchors: [anchor], clues: [], reveals: [], links: [] }),
  });
  const log: string[] = [];
  const page: LocatePage = {
    openChapterId: () => openChapter,
    editorText: () => editorText,
    generation: () => 1,
    open: (chapterId, span) => log.push(`open ${chapterId} ${span.start}-${span.end}`),
    reloadSnapshot: () => log.push("reload"),
  };
  return { page, log };
}

describe("locating a passage", () => {
  it.each<[string, number | null, string | null, object, string[]]>([
    ["an anchor in another chapter", 1, "别的", { chapterId: 2, anchorId: 30 }, ["found", "open 2 10-12"]],
    [
      "an anchor of the open chapter while its text is the saved one",
      2,
      "前言。\n她又看见那只铜铃。",
      { chapterId: 2, anchorId: 30 },
      ["found", "open 2 10-12"],
    ],
    ["the open chapter with unsaved text", 2, "前言。\n她看见铜铃。", { chapterId: 2, anchorId: 30 }, ["reload"]],
    ["a quote that no longer matches the anchor", 1, null, { chapterId: 2, anchorId: 30, quote: "铜钟" }, ["reload"]],
    ["a passage given by its span", 1, null, { chapterId: 2, start: 11, end: 13, quote: "铜铃", live: true }, ["found", "open 2 10-12"]],
    ["a passage that is not there", 1, null, { chapterId: 2, start: 9, end: 11, quote: "铜铃", live: true }, ["reload"]],
  ])("%s", async (_name, open, text, target, expected) => {
    const { page, log } = setup(open, text);
    const found = await locatePassage(page, target as never, () => log.push("found"));
    expect(log).toEqual(expected);
    expect(found).toBe(expected.includes("found"));
    expect(s().toast?.text).toBe(found ? undefined : PASSAGE_MOVED);
  });
});
