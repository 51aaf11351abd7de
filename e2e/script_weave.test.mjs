// The story weave's helpers between the weave and the drafts, through the
// headless host on real book files with the fake model server behind the
// real client: a screenplay's written scenes quoted and analysed into events
// under a permit, an adapted screenplay previewing the novel's tellings, and
// an arc import offer that stays off once put off. None writes the weave.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { createBook, startApp } from "./app.mjs";
import { named, readRows, sql } from "./bookfile.mjs";

const KEY = "sk-e2e-weave-5d2b71";
// 1 fen a call at DeepSeek's prices.
const USAGE = { hit: 0, miss: 500, output: 1125 };
const DAY = 1440;

describe(
  "the story weave's helpers through the host",
  { timeout: 120_000 },
  () => {
    let app;
    let host;
    const call = (bookPath, draft, cmd, args = {}) =>
      host.invoke("main", cmd, { bookPath, activeDraftId: draft, ...args });
    const ok = async (...a) => {
      const answer = await call(...a);
      assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 1000));
      return answer.value;
    };
    const permit = async () => {
      const checked = await host.invoke("main", "ai_check_key", {
        issuePermit: true,
      });
      assert.equal(checked.value?.status, "valid", JSON.stringify(checked));
      return checked.value.permit;
    };
    const chats = async () =>
      (await app.server.requests()).filter(
        (r) => r.target === "/chat/completions",
      );

    before(async () => {
      app = await startApp({
        browser: false,
        server: { model: true },
        key: KEY,
      });
      ({ host } = app);
    });
    after(() => app?.stop());

    it("quotes a screenplay's written scenes and analyses them into events", async () => {
      const bookPath = path.join(host.dirs.HOME, "剧.dirad");
      await createBook(host, bookPath, "剧", { kind: "script" });
      const [[draft]] = readRows(
        bookPath,
        "SELECT id FROM drafts WHERE kind='script'",
      );
      await ok(bookPath, draft, "create_chapter", { draftId: draft });
      const episodes = readRows(
        bookPath,
        `SELECT id FROM live_chapters WHERE draft_id=${draft} ORDER BY sort,id`,
      ).map(([id]) => id);
      sql(
        bookPath,
        "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
        [
          "城门\n林照：走",
          '[{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"s"]',
          episodes[0],
        ],
      );
      sql(
        bookPath,
        "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
        ["渡口\n船靠岸。", '[{"k":"h","sid":"s2"},"a"]', episodes[1]],
      );

      const { document: shape } = await ok(bookPath, draft, "story_weave_read");
      await ok(bookPath, draft, "story_weave_save", {
        expectedRevision: 0,
        document: {
          ...shape,
          tracks: [
            { id: "t1", title: "主线", color: 0, hidden: false },
            { id: "t2", title: "暗线", color: 1, hidden: false },
          ],
          facts: [],
        },
      });
      const quote = await ok(bookPath, draft, "story_weave_script_quote");
      assert.equal(quote.provider, "DeepSeek");
      assert.equal(quote.requests, 1);
      assert.match(quote.basis, /^[0-9a-f]{16}$/);
      assert.ok(quote.maxFen >= quote.minFen);
      const revision = readRows(
        bookPath,
        "SELECT revision FROM story_weave WHERE id=1",
      );

      const events = [
        {
          title: "夜渡",
          fromEpisode: 1,
          toEpisode: 2,
          track: "暗线",
          summary: "过河",
        },
        {
          title: "出城",
          fromEpisode: 1,
          toEpisode: 1,
          track: "t1",
          summary: "",
        },
        {
          title: "越界",
          fromEpisode: 2,
          toEpisode: 3,
          track: "t1",
          summary: "",
        },
      ];
      await app.server.script({
        route: "chat",
        chat: { content: JSON.stringify({ events }), usage: USAGE },
      });
      const before = await ok(bookPath, draft, "ai_spend_today");
      const answer = await ok(bookPath, draft, "story_weave_script_analyze", {
        basis: quote.basis,
        permit: await permit(),
      });
      assert.deepEqual(answer, {
        events: [
          {
            title: "出城",
            fromEpisode: 1,
            toEpisode: 1,
            track: "t1",
            summary: "",
          },
          {
            title: "夜渡",
            fromEpisode: 1,
            toEpisode: 2,
            track: "t2",
            summary: "过河",
          },
        ],
        error: null,
      });
      const [sent] = await chats();
      const body = JSON.parse(sent.body);
      assert.ok(
        body.messages[1].content.startsWith(
          "可用故事线 t1 主线、t2 暗线\n只处理第 1 至第 2 集。\n\n第 1 集 · ",
        ),
        body.messages[1].content,
      );
      assert.equal(
        (await ok(bookPath, draft, "ai_spend_today")) - before,
        10_000_000,
      );
      assert.deepEqual(
        readRows(bookPath, "SELECT revision FROM story_weave WHERE id=1"),
        revision,
        "the weave is not written",
      );

      // A scene edited after the quote: refused before the permit is spent.
      sql(bookPath, "UPDATE chapters SET content=?1 WHERE id=?2", [
        "渡口\n船离岸。",
        episodes[1],
      ]);
      const held = await permit();
      const moved = await call(bookPath, draft, "story_weave_script_analyze", {
        basis: quote.basis,
        permit: held,
      });
      assert.equal(moved.error, "场次或服务商已变化，请重新预估。");
      const fresh = await ok(bookPath, draft, "story_weave_script_quote");
      await app.server.script({
        route: "chat",
        chat: { content: '{"events":[]}', usage: USAGE },
      });
      const none = await call(bookPath, draft, "story_weave_script_analyze", {
        basis: fresh.basis,
        permit: held,
      });
      assert.equal(none.error, "没有找到符合所选集号和故事线的事件。");
    });

    it("previews the novel's tellings in an adapted screenplay without saving them", async () => {
      const bookPath = path.join(host.dirs.HOME, "长夜.dirad");
      await createBook(host, bookPath, "长夜");
      await ok(bookPath, 1, "create_chapter", {});
      const novel = readRows(
        bookPath,
        "SELECT id FROM live_chapters WHERE draft_id=1 ORDER BY sort,id",
      ).map(([id]) => id);
      assert.equal(novel.length, 2);
      const { document: shape } = await ok(bookPath, 1, "story_weave_read");
      const event = (id, start) => ({
        ...shape.facts[0],
        id,
        title: id,
        track: "t1",
        start,
        end: start + DAY,
      });
      await ok(bookPath, 1, "story_weave_save", {
        expectedRevision: 0,
        document: {
          ...shape,
          axisRange: { start: 0, end: 2 * DAY },
          tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }],
          facts: [event("N", 0), event("M", DAY)],
          parts: [
            {
              id: "np",
              title: "上篇",
              chapters: 2,
              units: [],
              occurrences: [
                {
                  id: "tn",
                  factId: "N",
                  unitId: null,
                  from: 0,
                  span: 1,
                  note: "要点",
                  beats: [],
                },
                {
                  id: "tm",
                  factId: "M",
                  unitId: null,
                  from: 1,
                  span: 1,
                  note: "",
                  beats: [],
                },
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
      const [companion] = await named(
        path.join(host.dirs.HOME, "长夜.稿件"),
        ".dirad",
      );
      const episodes = readRows(
        companion,
        `SELECT id FROM live_chapters WHERE draft_id=${draft} ORDER BY sort,id`,
      ).map(([id]) => id);
      for (let k = 0; k < 2; ++k)
        sql(
          companion,
          "INSERT INTO script_sources (chapter_id, source_draft_id, source_chapter_id) VALUES (?1, 1, ?2)",
          [episodes[k], novel[k]],
        );

      const { document } = await ok(bookPath, draft, "story_weave_read");
      const preview = await ok(bookPath, draft, "story_weave_dirad_preview", {
        document,
      });
      assert.equal(preview.count, 2);
      assert.deepEqual(preview.eventIds, ["M", "N"]);
      const told = preview.document.parts.flatMap((p) =>
        p.occurrences.map((o) => [o.id, o.from, o.span, o.note]),
      );
      assert.deepEqual(told, [
        [`dirad-telling-${episodes[0]}-tn`, 0, 1, "要点"],
        [`dirad-telling-${episodes[1]}-tm`, 1, 1, ""],
      ]);
      assert.deepEqual(
        readRows(companion, "SELECT count(*) FROM story_weave"),
        [[0]],
        "nothing saved",
      );

      const novelDraft = await call(bookPath, 1, "story_weave_dirad_preview", {
        document,
      });
      assert.equal(
        novelDraft.error,
        "当前打开的作品或稿件已经切换，这次操作已取消",
      );
    });

    it("keeps an arc import offer off once it is put off", async () => {
      const bookPath = path.join(host.dirs.HOME, "春潮.dirad");
      await createBook(host, bookPath, "春潮");
      assert.equal(
        await ok(bookPath, 1, "story_weave_arc_import_prompt", {
          dismiss: false,
        }),
        false,
      );
      assert.deepEqual(
        readRows(
          bookPath,
          "SELECT count(*) FROM meta WHERE key='story_weave_import_dismissed'",
        ),
        [[0]],
      );
      assert.equal(
        await ok(bookPath, 1, "story_weave_arc_import_prompt", {
          dismiss: true,
        }),
        true,
      );
      await ok(bookPath, 1, "close_book");
      await host.invoke("main", "open_book", { path: bookPath });
      assert.equal(
        await ok(bookPath, 1, "story_weave_arc_import_prompt", {
          dismiss: false,
        }),
        true,
      );
      assert.deepEqual(
        readRows(
          bookPath,
          "SELECT value FROM meta WHERE key='story_weave_import_dismissed'",
        ),
        [["1"]],
      );
    });
  },
);
