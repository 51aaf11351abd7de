// A foreshadow library open in the real page follows an edit another window
// made to the registry at once: a reveal renamed elsewhere shows its new
// title, and a clue registered elsewhere is listed, without reopening the page.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, storedChapter, WAIT } from "./app.mjs";
import { foreshadowPage, passageIn, startForeshadowBook } from "./foreshadow_page.mjs";

const CHAPTERS = [
  { title: "第一章 雾港", content: "她又看见那只铜铃。\n码头上停着一艘旧船。" },
  { title: "第二章 来历", content: "原来铜铃是母亲留下的。" },
];

describe("a foreshadow library beside another window's edits", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let at;
  const errors = [];
  const ids = {};
  const fp = foreshadowPage({ page: () => page, host: () => host, bookPath: () => bookPath });
  // What another window sends: the registry's own session, read afresh.
  const elsewhere = async (cmd, args) => {
    const { session } = await invokeOk(host, bookPath, "foreshadow_registry");
    return (await invokeOk(host, bookPath, cmd, { session, ...args })).result;
  };
  const passage = (i, quote) => passageIn(at[i].id, at[i].content, quote);

  before(async () => {
    ({ app, host, bookPath, page } = await startForeshadowBook({
      file: "雾港.dirad",
      title: "雾港",
      chapters: CHAPTERS,
      errors,
      prepare: async ({ host, bookPath, chapters }) => {
        at = await Promise.all(chapters.map(async (c) => ({ id: c.id, content: (await storedChapter(host, bookPath, c.id)).content })));
        const { session } = await invokeOk(host, bookPath, "foreshadow_registry");
        const edit = async (cmd, args) => (await invokeOk(host, bookPath, cmd, { session, ...args })).result;
        ids.bell = await edit("foreshadow_register_clue", { passage: passageIn(at[0].id, at[0].content, "那只铜铃") });
        ids.origin = await edit("foreshadow_mark_reveal", { passage: passageIn(at[1].id, at[1].content, "铜铃是母亲留下的"), title: "铜铃的来历", clueIds: [ids.bell] });
      },
    }));
  });

  after(() => app?.stop());

  it("shows a rename and a new clue made elsewhere without being opened again", async () => {
    await fp.openLibrary();
    await fp.card("铜铃的来历").waitFor(WAIT);

    await elsewhere("foreshadow_rename_reveal", { revealId: ids.origin, title: "母亲的铜铃" });
    await fp.card("母亲的铜铃").waitFor(WAIT);
    await fp.card("铜铃的来历").waitFor({ state: "detached", ...WAIT });

    await elsewhere("foreshadow_register_clue", { passage: passage(0, "一艘旧船") });
    await fp.library().getByRole("tab", { name: /^未揭示/ }).click();
    await fp.libraryList().getByText("一艘旧船").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
