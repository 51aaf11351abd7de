// The novel supplement in the real front end against the real host: a
// screenplay adapted from a novel whose weave tells two events in the
// episodes' source chapters shows "从小说补排（2）" on its weave's toolbar;
// pressing it places both events in the episodes as one step the author can
// undo, and the button goes away once nothing is left to place (tellings the
// author took out again are not proposed a second time).
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { commandOk, eventually, invokeOk, WAIT } from "./app.mjs";
import { adaptedScreenplay, weaveBook, weaveOf } from "./weave_steps.mjs";

const DAY = 1440;
const CHAPTERS = ["一", "二"].map((n) => ({ title: `第${n}章`, content: "江上起了雾。" }));
let draft = null;

/** The novel's weave tells N in chapter 1 and M in chapter 2; a screenplay draft's two episodes come from them. */
async function adapted({ host, bookPath, chapters }) {
  const { document: shape } = await invokeOk(host, bookPath, "story_weave_read");
  const event = (id, start) => ({ ...shape.facts[0], id, title: id, track: "t1", start, end: start + DAY });
  const telling = (id, factId, from) => ({ id, factId, unitId: null, from, span: 1, note: "", beats: [] });
  await invokeOk(host, bookPath, "story_weave_save", {
    expectedRevision: 0,
    document: {
      ...shape,
      axisRange: { start: 0, end: 2 * DAY },
      tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }],
      facts: [event("N", 0), event("M", DAY)],
      parts: [{ id: "np", title: "上篇", chapters: 2, units: [], occurrences: [telling("tn", "N", 0), telling("tm", "M", 1)] }],
    },
  });
  ({ draft } = await adaptedScreenplay(host, bookPath, [chapters[0].id, chapters[1].id]));
}

describe("the novel supplement of a screenplay weave", { timeout: 180_000 }, () => {
  const book = weaveBook({ file: "补排.dirad", title: "补排", chapters: CHAPTERS }, { prepare: adapted });
  const weave = () => weaveOf(book.page);
  const told = async () => {
    const { document } = await commandOk(book.host, "story_weave_read", { bookPath: book.bookPath, activeDraftId: draft });
    return document.parts.flatMap((p) => p.occurrences.map((o) => o.factId)).sort();
  };

  it("places the novel's tellings in the episodes as one step, and one undo takes them back", async () => {
    // The page opens on the novel: the screenplay is picked from the switcher.
    await book.page.getByRole("combobox", { name: "切换稿件" }).selectOption(String(draft));
    await weave().rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    const button = weave().frame().getByRole("button", { name: "从小说补排（2）" });
    await button.waitFor(WAIT);
    assert.deepEqual(await told(), []);
    await button.click();
    await book.page.locator(".toast").filter({ hasText: "已将 2 个事件排进剧集。" }).waitFor(WAIT);
    await eventually(told, (ids) => JSON.stringify(ids) === '["M","N"]', "the tellings saved");
    await weave().frame().locator("#weave-supplement").waitFor({ state: "hidden", ...WAIT });

    await weave().frame().locator("#weave-undo").click();
    await eventually(told, (ids) => ids.length === 0, "the supplement undone");
    // Tellings the author took out are not proposed again.
    await weave().saveLabel().getByText("已保存").waitFor(WAIT);
    assert.equal(await weave().frame().locator("#weave-supplement").isHidden(), true);
  });
});
