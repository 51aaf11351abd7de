// Foreshadowing from the chapter editor in the real page: the author selects
// a passage, registers it as a clue from the selection bubble, undoes and
// redoes it with the editor's own keys, marks a passage of a later chapter as
// the reveal that answers it, and the bubble keeps out of an input method's
// way. The registry is read back from the host after every step.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { inputMethod, WAIT } from "./app.mjs";
import { foreshadowPage, startForeshadowBook } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const FIRST = "她又看见那只铜铃。\n风很大。";
const SECOND = "原来铜铃是母亲留下的。";

describe("foreshadowing from the chapter editor", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapters;
  const errors = [];
  const { editor, bubble, toast, waitForRegistry, selectWithMouse } = foreshadowPage({ page: () => page, host: () => host, bookPath: () => bookPath });

  before(async () => {
    ({ app, host, bookPath, chapters, page } = await startForeshadowBook({
      file: "铜铃.dirad",
      chapters: [
        { title: "第一章", content: FIRST },
        { title: "第二章 来历", content: SECOND },
      ],
      errors,
    }));
  });

  after(() => app?.stop());

  it("registers a selected passage as a clue and undoes and redoes it with the editor's keys", async () => {
    await selectWithMouse("那只铜铃");
    await bubble().waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await selectWithMouse("那只铜铃");
      await bubble().waitFor(WAIT);
      await shoot(page, "foreshadow-bubble", look);
    }
    await bubble().getByRole("button", { name: "登记伏笔" }).click();
    await toast().getByText("已登记伏笔").waitFor(WAIT);
    const registered = await waitForRegistry(
      (r) => r.clues.length === 1,
      "the clue never reached the book",
    );
    const anchor = registered.anchors.find(
      (a) => a.id === registered.clues[0].anchorId,
    );
    assert.deepEqual(
      [anchor.chapterId, anchor.quote, anchor.start, anchor.end],
      [chapters[0].id, "那只铜铃", 4, 8],
    );

    // The same passage selected again offers no second registration.
    await selectWithMouse("那只铜铃");
    await bubble().waitFor(WAIT);
    await bubble().getByRole("button", { name: "记为揭示" }).waitFor(WAIT);
    await bubble()
      .getByRole("button", { name: "登记伏笔" })
      .waitFor({ state: "detached", ...WAIT });

    await editor().press("Control+z");
    await waitForRegistry(
      (r) => r.clues.length === 0 && r.anchors.length === 0,
      "the editor's undo never took the clue back",
    );
    await editor().press("Control+y");
    const redone = await waitForRegistry(
      (r) => r.clues.length === 1,
      "the editor's redo never put the clue back",
    );
    assert.equal(redone.clues[0].id, registered.clues[0].id);
    assert.equal(await editor().textContent(), FIRST.replace("\n", ""));
    assert.deepEqual(errors, []);
  });

  it("marks a passage of a later chapter as the reveal that answers the clue", async () => {
    await page
      .getByRole("button", { name: "第二章 来历", exact: true })
      .click();
    await editor().filter({ hasText: "原来" }).waitFor(WAIT);
    await selectWithMouse("铜铃是母亲留下的");
    await bubble().getByRole("button", { name: "记为揭示" }).click();
    const dialog = page.getByRole("dialog", { name: "记为揭示" });
    await dialog.getByText("呼应前面的伏笔（可多选）").waitFor(WAIT);
    await dialog.getByPlaceholder("例如“身世”").fill("铜铃的来历");
    await dialog.getByRole("checkbox").check();
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "foreshadow-mark-dialog", look);
    }
    await dialog.getByRole("button", { name: "记为揭示" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    await toast().getByText("已记为揭示").waitFor(WAIT);
    const marked = await waitForRegistry(
      (r) => r.reveals.length === 1 && r.links.length === 1,
      "the reveal never reached the book",
    );
    assert.equal(marked.reveals[0].title, "铜铃的来历");
    assert.deepEqual(
      marked.links.map((l) => [l.clueId, l.revealId, l.live]),
      [[marked.clues[0].id, marked.reveals[0].id, true]],
    );
    assert.deepEqual(errors, []);
  });

  it("keeps the bubble hidden while an input method composes over the selection", async () => {
    const ime = await inputMethod(page);
    await selectWithMouse("原来");
    await bubble().waitFor(WAIT);
    await ime.compose("t", "ti");
    await bubble().waitFor({ state: "detached", ...WAIT });
    await ime.choose("提");
    await ime.detach();
    assert.deepEqual(errors, []);
  });
});
