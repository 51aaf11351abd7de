// The relations page in the real page against the host: a book with three
// person cards, card relations and two evidence rows; the map as of a chosen
// chapter, one pair's course, a keyframe added, moved, deleted and one taken
// back from its toast, a planned turn beyond the written chapters dragged
// later, evidence ignored and adopted, all still there after a restart; then
// the page's four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const TEXTS = ["林远初到青云门。", "林远拜苏晚为师父，从此随她习剑。", "赵衡与林远结为盟友。", "风雪夜。", "林远独行。"];

// The source hash the scan stores: 64-bit FNV-1a of the UTF-8 bytes, 16 hex digits.
function sourceHash(text) {
  let h = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(text, "utf8")) {
    h ^= BigInt(byte);
    h = (h * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return h.toString(16).padStart(16, "0");
}

describe("the relations page", { timeout: 300_000 }, () => {
  let app;
  let page;
  let bookPath;
  let chapters;
  let people;
  const errors = [];
  const ok = async (cmd, args = {}) => {
    const answer = await app.host.invoke("main", cmd, { bookPath, activeDraftId: 1, ...args });
    assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer).slice(0, 400)}`);
    return answer.value;
  };
  const observe = (chapter, quote, from, to, label, extra) => {
    const text = TEXTS[chapter];
    const payload = {
      change: { from: { name: from.name, entityId: from.id }, to: { name: to.name, entityId: to.id }, label, kind: "identity", direction: "forward" },
      relation_key: null,
      ...extra,
    };
    sql(bookPath, "INSERT INTO relation_observations (chapter_id, source_hash, start_offset, quote, payload) VALUES (?, ?, ?, ?, ?)", [
      chapters[chapter].id,
      sourceHash(text),
      text.indexOf(quote),
      quote,
      JSON.stringify(payload),
    ]);
  };

  before(async () => {
    ({ app, bookPath, chapters, page } = await startWithBook({
      errors,
      section: null,
      book: { chapters: TEXTS.map((content, i) => ({ title: `第${i + 1}章`, content })) },
    }));
    const make = async (name) => ({ name, id: (await ok("create_entity", { kind: "person", name })).id });
    people = { lin: await make("林远"), su: await make("苏晚"), zhao: await make("赵衡") };
    // A card relation from the opening: 赵衡 is 林远's 朋友.
    const actors = (a, b) => [
      { entityId: a.id, name: a.name },
      { entityId: b.id, name: b.name },
    ];
    await ok("relations_edit_save", { actors: actors(people.lin, people.zhao), chapterId: null, label: "朋友" });
    await ok("relations_edit_save", { actors: actors(people.lin, people.su), chapterId: chapters[1].id, label: "师父" });
    for (const [i, text] of TEXTS.entries())
      sql(bookPath, "INSERT OR REPLACE INTO relation_scan_chapters (chapter_id, source_hash) VALUES (?, ?)", [chapters[i].id, "v8:" + sourceHash(text)]);
    observe(2, "赵衡与林远结为盟友", people.zhao, people.lin, "盟友", { uncertain_reason: "称呼指向的人物待核对" });
    observe(1, "林远拜苏晚为师父", people.lin, people.su, "师父", { suggest_adoption: true, automatic: true });
    page = await app.openPage({ errors, ready: "书籍工作区", section: "角色关系" });
  });

  after(async () => {
    await app?.stop();
  });

  it("reads", async () => {
    const read = await ok("relations_read", { wholeBook: true });
    console.log(JSON.stringify(read, null, 1).slice(0, 6000));
    await page.getByRole("heading", { name: "角色关系" }).waitFor(WAIT);
    await page.screenshot({ path: "/tmp/Lprobe/a.png" });
  });
});
