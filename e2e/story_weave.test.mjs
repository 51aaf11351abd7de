// The story weave's commands through the headless host on real book files: a
// new book's default weave read, saved and read back; an old layout with
// colliding scenes tidied on read, refused unconfirmed and saved once
// confirmed with one backup copy; a screenplay save laying the anchors of its
// episode tellings and recording the events it removed; one chapter's anchor
// written and read; a screenplay adapted from the novel reading what the
// novel could add to it, where its events come from, and its episodes.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createBook, startApp } from "./app.mjs";
import { named, readRows, sql, sqlScript } from "./bookfile.mjs";

const DAY = 1440;

const event = (id, track, start, end, extra = {}) => ({
  id,
  title: id,
  track,
  start,
  end,
  startClock: start % DAY !== 0,
  endClock: end % DAY !== 0,
  note: "",
  beats: [],
  ...extra,
});

describe("story weave through the host", { timeout: 120_000 }, () => {
  let app;
  let host;
  const call = async (bookPath, draft, cmd, args = {}) => host.invoke("main", cmd, { bookPath, activeDraftId: draft, ...args });
  const ok = async (...a) => {
    const answer = await call(...a);
    assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 1000));
    return answer.value;
  };

  before(async () => {
    app = await startApp({ browser: false });
    ({ host } = app);
  });
  after(() => app?.stop());

  it("reads a new book's default weave, saves it and reads it back", async () => {
    const bookPath = path.join(host.dirs.HOME, "新书.dirad");
    await createBook(host, bookPath, "新书");
    const first = await ok(bookPath, 1, "story_weave_read", {
      includeAnchors: true,
    });
    assert.equal(first.revision, 0);
    assert.equal(first.movedScenes, 0);
    assert.deepEqual(first.pinnedChapters, []);
    assert.deepEqual(readRows(bookPath, "SELECT count(*) FROM story_weave"), [[0]]);
    const doc = structuredClone(first.document);
    doc.tracks[0].title = "主线改名";
    assert.deepEqual(
      await ok(bookPath, 1, "story_weave_save", {
        expectedRevision: 0,
        document: doc,
      }),
      { status: "saved", revision: 1 },
    );
    const back = await ok(bookPath, 1, "story_weave_read");
    assert.equal(back.revision, 1);
    assert.deepEqual(back.document, doc);
    assert.deepEqual(
      await ok(bookPath, 1, "story_weave_save", {
        expectedRevision: 0,
        document: first.document,
      }),
      { status: "conflict", revision: 1 },
    );
    const unknown = await call(bookPath, 1, "story_weave_save", {
      expectedRevision: 1,
      document: { ...doc, extra: 1 },
    });
    assert.equal(unknown.ok, false);
    assert.deepEqual((await ok(bookPath, 1, "story_weave_read")).document, doc);
  });

  it("tidies an old layout, refuses it unconfirmed and saves it confirmed with one backup", async () => {
    const bookPath = path.join(host.dirs.HOME, "旧档.dirad");
    await createBook(host, bookPath, "旧档");
    const old = {
      version: 1,
      tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }],
      facts: [event("e1", "t1", 0, DAY), event("a", "t1", 480, 600, { parentId: "e1" }), event("b", "t1", 540, 660, { parentId: "e1" })],
      parts: [{ id: "p1", title: "上篇", units: [], occurrences: [] }],
    };
    sql(bookPath, "INSERT INTO story_weave(id,revision,document) VALUES(1,3,?)", [JSON.stringify(old)]);
    const read = await ok(bookPath, 1, "story_weave_read");
    assert.equal(read.movedScenes, 1);
    assert.equal(read.document.facts.find((f) => f.id === "b").start, 600);
    const refused = await call(bookPath, 1, "story_weave_save", {
      expectedRevision: 3,
      document: read.document,
    });
    assert.deepEqual(refused, {
      ok: false,
      error: "请先打开故事脉络，备份并保存旧档整理结果后再重试。",
    });
    assert.deepEqual(await named(app.base, "场景整理前"), []);
    const saved = await ok(bookPath, 1, "story_weave_save", {
      expectedRevision: 3,
      confirmMigration: true,
      document: read.document,
    });
    assert.deepEqual(saved, { status: "saved", revision: 4 });
    const copies = await named(app.base, "场景整理前");
    assert.equal(copies.length, 1, copies.join("\n"));
    assert.match(path.basename(copies[0]), /^旧档 场景整理前 \d{4}-\d\d-\d\d \d{6}-[0-9a-f]{8}\.dirad$/);
    assert.deepEqual(readRows(copies[0], "SELECT revision FROM story_weave"), [[3]]);
    const after = await ok(bookPath, 1, "story_weave_read");
    assert.equal(after.movedScenes, 0);
    assert.equal(after.revision, 4);
  });

  it("lays a screenplay's episode anchors on save, records removed events, and writes and reads an anchor", async () => {
    const bookPath = path.join(host.dirs.HOME, "剧.dirad");
    await createBook(host, bookPath, "剧", { kind: "script" });
    const [[draft]] = readRows(bookPath, "SELECT id FROM drafts WHERE kind='script'");
    // The new screenplay has its first episode; two more make three.
    for (let i = 0; i < 2; i += 1) await ok(bookPath, draft, "create_chapter", { draftId: draft });
    const episodes = readRows(bookPath, `SELECT id FROM live_chapters WHERE draft_id=${draft} ORDER BY sort,id`).map(([id]) => id);
    assert.equal(episodes.length, 3);
    const telling = `dirad-telling-${episodes[0]}-n1`;
    const doc = {
      version: 1,
      tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }],
      facts: [event("e1", "t1", 0, DAY), event("e2", "t1", DAY, 2 * DAY)],
      parts: [
        {
          id: "p1",
          title: "第一季",
          chapters: 3,
          units: [],
          occurrences: [
            { id: "o1", factId: "e1", from: 0, span: 1, note: "", beats: [] },
            {
              id: telling,
              factId: "e2",
              from: 1,
              span: 2,
              note: "",
              beats: [],
            },
          ],
        },
      ],
    };
    assert.deepEqual(
      await ok(bookPath, draft, "story_weave_save", {
        expectedRevision: 0,
        document: doc,
      }),
      { status: "saved", revision: 1 },
    );
    const read = await ok(bookPath, draft, "story_weave_read", {
      includeAnchors: true,
      includeScript: true,
    });
    assert.deepEqual(
      read.pinnedChapters.sort((x, y) => x[0] - y[0]),
      [
        [episodes[1], telling],
        [episodes[2], telling],
      ],
    );
    assert.ok(read.script, "a screenplay draft answers its script record");

    await ok(bookPath, draft, "chapter_weave_anchor_write", {
      chapterId: episodes[0],
      anchor: { occurrenceId: "o1", author: false, doneSlots: ["x"] },
    });
    assert.deepEqual(
      await ok(bookPath, draft, "chapter_weave_anchor_read", {
        chapterId: episodes[0],
      }),
      {
        occurrenceId: "o1",
        slotId: null,
        author: false,
        doneSlots: ["x"],
        undoneSlots: [],
      },
    );
    const gone = await call(bookPath, draft, "chapter_weave_anchor_write", {
      chapterId: episodes[0],
      anchor: { occurrenceId: "nope", author: true },
    });
    assert.deepEqual(gone, { ok: false, error: "讲述对应已失效。" });

    const without = {
      ...doc,
      facts: [doc.facts[0]],
      parts: [{ ...doc.parts[0], occurrences: [doc.parts[0].occurrences[0]] }],
    };
    assert.deepEqual(
      await ok(bookPath, draft, "story_weave_save", {
        expectedRevision: 1,
        document: without,
      }),
      { status: "saved", revision: 2 },
    );
    assert.deepEqual(readRows(bookPath, "SELECT chapter_id,occurrence_id FROM chapter_weave_anchors ORDER BY 1"), [[episodes[0], "o1"]]);
    assert.deepEqual(readRows(bookPath, "SELECT value FROM meta WHERE key='script_telling_removed:e2'"), [["1"]]);
  });

  it("reads a screenplay's view of the novel it was adapted from", async () => {
    const bookPath = path.join(host.dirs.HOME, "改编.dirad");
    await createBook(host, bookPath, "改编");
    sqlScript(
      bookPath,
      `INSERT INTO chapters (volume_id, draft_id, title, sort)
         SELECT id, 1, '章二', 100 FROM volumes WHERE draft_id=1 LIMIT 1;
       INSERT INTO chapters (volume_id, draft_id, title, sort)
         SELECT id, 1, '章三', 101 FROM volumes WHERE draft_id=1 LIMIT 1;`,
    );
    const novel = readRows(bookPath, "SELECT id FROM live_chapters WHERE draft_id=1 ORDER BY sort,id").map(([id]) => id);
    assert.equal(novel.length, 3);
    const tracks = [{ id: "t1", title: "主线", color: 0, hidden: false }];
    await ok(bookPath, 1, "story_weave_save", {
      expectedRevision: 0,
      document: {
        version: 1,
        tracks,
        facts: [event("N", "t1", 0, DAY), event("M", "t1", DAY, 2 * DAY)],
        parts: [
          {
            id: "np",
            title: "上篇",
            chapters: 3,
            units: [],
            occurrences: [
              { id: "tn", factId: "N", from: 0, span: 2, note: "", beats: [] },
              { id: "tm", factId: "M", from: 2, span: 1, note: "", beats: [] },
            ],
          },
        ],
      },
    });

    const draft = await ok(bookPath, 1, "draft_create", {
      title: "第一稿",
      blank: true,
      copyDirad: false,
    });
    await ok(bookPath, 1, "draft_set_current", { draftId: draft });
    await ok(bookPath, draft, "create_chapter", { draftId: draft });
    const [companion] = await named(path.join(host.dirs.HOME, "改编.稿件"), ".dirad");
    const episodes = readRows(companion, `SELECT id FROM live_chapters WHERE draft_id=${draft} ORDER BY sort,id`).map(([id]) => id);
    assert.equal(episodes.length, 2);
    sqlScript(
      companion,
      `INSERT INTO script_sources (chapter_id, source_draft_id, source_chapters_json)
         VALUES (${episodes[0]}, 1, '[${novel[0]},${novel[1]}]'),
                (${episodes[1]}, 1, '[${novel[2]}]');
       UPDATE chapters SET content='城门',
         script_lines='[{"k":"h","sid":"s1","hf":1,"tm":"晨","ie":"外","cs":["王五"]}]'
         WHERE id=${episodes[0]};
       UPDATE chapters SET content='', script_lines='["a"]' WHERE id=${episodes[1]};`,
    );
    await ok(bookPath, draft, "story_weave_save", {
      expectedRevision: 0,
      document: {
        version: 1,
        tracks,
        facts: [event("N", "t1", 0, DAY)],
        parts: [
          {
            id: "sp",
            title: "第一集",
            chapters: 2,
            units: [],
            occurrences: [{ id: "own", factId: "N", from: 0, span: 1, note: "", beats: [] }],
          },
        ],
      },
    });

    const read = await ok(bookPath, draft, "story_weave_read", {
      includeScript: true,
    });
    assert.deepEqual(read.script, {
      supplementIds: ["M"],
      sourceRanges: { N: "小说第 1–2 章" },
      episodes: [
        {
          episodeId: episodes[0],
          ordinal: 1,
          scenes: [
            {
              id: "s1",
              label: "1-1 晨/外 城门",
              place: "城门",
              people: ["王五"],
            },
          ],
        },
        { episodeId: episodes[1], ordinal: 2, scenes: [] },
      ],
    });
    // Without the flag, and for the novel draft, no script record.
    assert.equal("script" in (await ok(bookPath, draft, "story_weave_read")), false);
  });
});
