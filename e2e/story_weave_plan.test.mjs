// The story weave planners' commands through the host against the fake model
// server: a plan session opens on a key check's permit, a beat request
// answers five beats, a stopped request "cancelled", two unusable replies the
// planner's error; a draft is saved, read and deleted, and a main-line model
// ball records its inspiration item once.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { commandOk, createBook, startApp } from "./app.mjs";

const KEY = "sk-e2e-plan-5c1d";

const beatRequest = {
  scene: "渡口夜雨",
  total: 4,
  at: 2,
  path: [{ at: 1, text: "开场" }],
  pins: [
    { at: 1, text: "开场" },
    { at: 4, text: "收场" },
  ],
};

const fiveBeats = JSON.stringify({
  items: ["借船", "遇伏", "断桥", "夜雾", "回身"].map((title) => ({
    title,
    summary: `${title}之后`,
    need: null,
  })),
});
const chat = (content, extra = {}) => ({
  route: "chat",
  chat: { content, usage: { hit: 0, miss: 40, output: 20 } },
  ...extra,
});

describe("plan sessions and drafts through the host", { timeout: 120_000 }, () => {
  let app;
  let host;
  let bookPath;
  let session;

  const invoke = (cmd, args = {}) => host.invoke("main", cmd, { bookPath, activeDraftId: 1, ...args });
  const suggest = (requestId, request = beatRequest) => invoke("story_weave_plan_suggest", { session, requestId, request });
  const chatCalls = async () => (await app.server.requests()).filter((r) => r.target === "/chat/completions").length;

  before(async () => {
    app = await startApp({
      browser: false,
      server: { model: true },
      key: KEY,
    });
    ({ host } = app);
    bookPath = await createBook(host, path.join(host.dirs.HOME, "渡口.dirad"), "渡口");
    const checked = await commandOk(host, "ai_save_key", {
      provider: "deepseek",
      key: KEY,
      issuePermit: true,
    });
    const opened = await invoke("story_weave_plan_open", {
      permit: checked.permit,
      provider: "deepseek",
    });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    session = opened.value;
  });

  after(() => app?.stop());

  it("answers five beats, then a stop's cancelled and two unusable replies' error", async () => {
    await app.server.script(chat(fiveBeats));
    const beats = await suggest("r1");
    assert.equal(beats.value.status, "beats", JSON.stringify(beats));
    assert.deepEqual(
      beats.value.items.map((item) => item.title),
      ["借船", "遇伏", "断桥", "夜雾", "回身"],
    );

    await app.server.script(chat(fiveBeats, { delayMs: 3000 }));
    const slow = suggest("r2");
    for (const until = Date.now() + 5000; (await chatCalls()) < 2 && Date.now() < until;) await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(await invoke("story_weave_plan_stop", { session, requestId: "r2" }), { ok: true, value: null });
    assert.deepEqual((await slow).value, { status: "cancelled" });

    await app.server.script([chat("好的，以下是五个走向"), chat(JSON.stringify({ items: [] }))]);
    assert.deepEqual((await suggest("r3")).value, {
      status: "error",
      error: "AI 这次没给出能用的方向，可以再试一次。",
    });
  });

  it("saves, reads and deletes a draft, and records a main-line ball's item once", async () => {
    const added = await commandOk(host, "inspiration_add_text", {
      body: "渡口老板的船",
      note: false,
    });
    const draft = {
      version: 1,
      main: ["b1"],
      nodes: [
        {
          id: "b1",
          origin: "ai",
          title: "借船",
          inspirationIds: [added, added],
        },
      ],
    };
    for (let i = 0; i < 2; i++) assert.deepEqual(await invoke("story_weave_plan_save", { targetId: "e1", draft }), { ok: true, value: null });
    assert.deepEqual((await invoke("story_weave_plan_read", { targetId: "e1" })).value, draft);
    const item = await commandOk(host, "inspiration_get", { id: added });
    assert.equal(item.uses.length, 1, JSON.stringify(item.uses));
    assert.equal(item.uses[0].label, "编排 · 借船");
    assert.deepEqual(
      await invoke("story_weave_plan_save", {
        targetId: "e1",
        draft: { version: 1.5 },
      }),
      {
        ok: false,
        error: "编排草稿格式有误，请重试。",
      },
    );
    assert.deepEqual(await invoke("story_weave_plan_delete", { targetId: "e1" }), { ok: true, value: null });
    assert.deepEqual(await invoke("story_weave_plan_read", { targetId: "e1" }), { ok: true, value: null });
  });
});
