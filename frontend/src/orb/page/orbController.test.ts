import { describe, expect, it, vi } from "vitest";
import type { OrbEdge, OrbIntake, OrbMode } from "../../bridge/wireOrb";
import { settle } from "../../test/fakeIpc";
import { HIDDEN_TEXT, OrbController, QUIET_KEY, type OrbApi } from "./orbController";

function fakeOrb(intakes: OrbIntake[] = [], overrides: Partial<OrbApi> = {}) {
  const log: string[] = [];
  // Where the back end has the ball; a drag moves it.
  let edge: OrbEdge = "right";
  const api: OrbApi = {
    ready: async () => ({ theme: "dark", look: "glass" }),
    take: async () => intakes.shift() ?? { note: false, notices: [] },
    status: async () => ({ bindings: { inspirationNote: "Ctrl+Alt+N" }, conflicts: {}, autostartError: null }),
    position: async () => "right",
    layout: async (mode: OrbMode) => {
      log.push("layout " + mode);
      return edge;
    },
    action: async (action) => {
      log.push("action " + action);
      return null;
    },
    finishQuit: async (saved) => {
      log.push("finish " + saved);
      return null;
    },
    summaries: async (id?: number) => (id === undefined ? [] : [{ id, body: "x", note: "", bookUid: id === 2 ? "b1" : null, pending: false }]),
    catalog: async () => ({ books: [{ uid: "b1", title: "长河" }], currentBook: null, inbox: 0, tags: [], recovered: null }),
    draft: async () => ({ body: "", bookUid: null, moveBook: false, token: "", thumbnailPath: null }),
    saveDraft: async () => {
      log.push("save");
      return null;
    },
    commitDraft: async () => ({ id: 9, bookUid: null }),
    addText: async (body, _note, assign) => {
      log.push("text " + body + " " + JSON.stringify(assign));
      return 11;
    },
    addBytes: async (_file, name, _image, book) => {
      if (name.endsWith(".exe")) throw "不收录这种文件";
      log.push("file " + name + " " + book);
      return 12;
    },
    stageImage: async (_file, token) => {
      log.push("stage " + token.length);
      return "/灵感/图片/缩略/a.webp";
    },
    drag: async (phase, offset) => {
      log.push("drag " + phase + (offset ? " " + offset.join(",") : ""));
      edge = "left";
      return edge;
    },
    ...overrides,
  };
  const spark = { start: vi.fn(), stop: vi.fn() };
  const applyAppearance = vi.fn();
  const orb = new OrbController({ api, spark, applyAppearance, storage: localStorage, now: () => 1000 });
  return { orb, log, spark, applyAppearance };
}

describe("start-up and intake", () => {
  it("applies the answer's appearance unless the event came first, and takes the shortcut status and the edge", async () => {
    const early = fakeOrb();
    early.orb.appearance({ theme: "light", look: "pure" });
    await early.orb.start();
    expect(early.applyAppearance.mock.calls).toEqual([[{ theme: "light", look: "pure" }]]);

    const plain = fakeOrb();
    await plain.orb.start();
    await settle();
    expect(plain.applyAppearance.mock.calls).toEqual([[{ theme: "dark", look: "glass" }]]);
    expect(plain.orb.view.status?.bindings.inspirationNote).toBe("Ctrl+Alt+N");
    expect(plain.orb.view.edge).toBe("right");
  });

  it("shows a capture's notice with its place, and names a book from the catalogue", async () => {
    const { orb, spark } = fakeOrb([{ note: false, notices: [{ text: "已收录", id: 2, failure: false }] }]);
    await orb.start();
    expect(orb.view.shown).toBe("notice");
    expect(orb.view.notice?.text).toBe("已收录 · 长河");
    expect(spark.start).toHaveBeenCalled();
  });

  it("keeps a failure waiting while the note is open and shows it when the note closes", async () => {
    const { orb } = fakeOrb([
      { note: true, notices: [] },
      { note: false, notices: [{ text: "剪贴板是空的", id: null, failure: true }] },
    ]);
    await orb.start();
    expect(orb.view.shown).toBe("note");
    await orb.intake();
    expect(orb.view.shown).toBe("note");
    await orb.closePanel();
    expect(orb.view.shown).toBe("notice");
    expect(orb.view.notice?.text).toBe("剪贴板是空的");
  });

  it("keeps a hint waiting while a panel is open, as a failure waits, and shows it when the panel closes", async () => {
    const { orb } = fakeOrb([{ note: false, notices: [{ text: "灵感仍在运行，右键托盘图标可完全退出。", id: null, failure: false }] }]);
    await orb.openMenu();
    await orb.intake();
    expect(orb.view.shown).toBe("menu");
    await orb.closePanel();
    expect(orb.view.shown).toBe("notice");
    expect(orb.view.notice?.text).toBe("灵感仍在运行，右键托盘图标可完全退出。");
  });

  it("during the quiet hour a recorded capture leaves the ball compact", async () => {
    const { orb, log } = fakeOrb([{ note: false, notices: [{ text: "已收录", id: 1, failure: false }] }]);
    orb.setQuiet(true);
    expect(Number(localStorage.getItem(QUIET_KEY))).toBe(1000 + 3_600_000);
    await orb.start();
    await orb.layout.idle();
    expect(orb.view.notice).toBeNull();
    expect(log).not.toContain("layout notice");
  });
});

describe("actions and saves", () => {
  it("hiding shows its own notice with undo before it asks the back end", async () => {
    const { orb, log } = fakeOrb();
    await orb.act("hide");
    expect(log).toEqual(["layout notice", "action hide"]);
    expect(orb.view.notice).toMatchObject({ text: HIDDEN_TEXT, undo: true });
  });

  it("closes the panel before it sends an action that leaves the orb, and after one that shows something", async () => {
    const { orb, log } = fakeOrb();
    await orb.openMenu();
    log.length = 0;
    await orb.act("clipboard");
    expect(log).toEqual(["layout compact", "action clipboard"]);
    await orb.openMenu();
    log.length = 0;
    await orb.act("library", 4);
    expect(log).toEqual(["action library", "layout compact"]);
  });

  it("records the note and says where it went; a failed commit offers a retry with the same version", async () => {
    let fail = true;
    const commits: string[] = [];
    const { orb } = fakeOrb([], {
      commitDraft: async (_item, token) => {
        commits.push(token);
        if (fail) throw "灵感库忙";
        return { id: 9, bookUid: "b1" };
      },
    });
    await orb.start();
    await orb.openNote();
    orb.note.edit({ body: "雨夜的灯" });
    await orb.recordNote();
    expect(orb.view.notice).toMatchObject({ text: "灵感库忙", failure: true, retry: true });
    fail = false;
    await orb.recordNote();
    expect(orb.view.notice).toMatchObject({ text: "已收录 · 长河", id: 9 });
    expect(commits[0]).toBe(commits[1]);
    expect(orb.note.draft.body).toBe("");
  });

  it("a supplement takes its item's book, moves it only when another book is chosen, and says 已追加", async () => {
    const saved: unknown[] = [];
    const { orb } = fakeOrb([], {
      summaries: async (id?: number) => (id === 2 ? [{ id: 2, body: "旧", note: "", bookUid: "b1", pending: false }] : []),
      saveDraft: async (itemId, draft) => (saved.push([itemId, draft.bookUid, draft.moveBook]), null),
    });
    await orb.start();
    await orb.openNote(2);
    expect(orb.note.draft.bookUid).toBe("b1");
    orb.note.edit({ body: "再补一句" });
    orb.note.edit({ bookUid: null });
    await orb.recordNote();
    expect(saved).toEqual([[2, null, true]]);
    expect(orb.view.notice?.text).toBe("已追加 · 收件箱");

    await orb.openNote(8);
    expect(orb.view.notice).toMatchObject({ text: "原灵感已删除，请先从回收站恢复。", failure: true });
  });

  it("a pasted picture is staged after what waited was saved, and is recorded by its own version", async () => {
    const commits: string[] = [];
    const { orb, log } = fakeOrb([], { commitDraft: async (_item, token) => (commits.push(token), { id: 3, bookUid: null }) });
    await orb.openNote();
    orb.note.edit({ body: "看这张" });
    await orb.pastePicture(new Blob(["png"], { type: "image/png" }));
    expect(log.filter((l) => l.startsWith("save") || l.startsWith("stage"))).toEqual(["save", "stage 36"]);
    expect(orb.note.draft.thumbnailPath).toBe("/灵感/图片/缩略/a.webp");
    const staged = orb.note.draft.token;
    await orb.recordNote();
    expect(commits).toEqual([staged]);
    expect(log.filter((l) => l === "save")).toHaveLength(1);
  });

  it.each([
    ["saved", async () => null, "finish true"],
    ["not saved", async () => Promise.reject("磁盘满"), "finish false"],
  ])("answers the exit's save request with whether the note was %s", async (_name, saveDraft, answer) => {
    const { orb, log } = fakeOrb([], { saveDraft });
    await orb.openNote();
    orb.note.edit({ body: "半句" });
    await orb.saveBeforeExit();
    expect(log.at(-1)).toBe(answer);
  });

  it("reports a drag only once the pointer moved 5 px, one move at a time, and takes the edge it ends at", async () => {
    const { orb, log } = fakeOrb();
    const press = orb.press(100, 100, [20, -3]);
    press.moved(103, 102);
    expect(log).toEqual([]);
    press.moved(106, 100);
    press.moved(120, 100);
    press.moved(130, 100);
    expect(orb.view.shown).toBe("hover");
    await press.released();
    await orb.layout.idle();
    expect(log).toEqual(["drag start 20,0", "drag move", "drag end", "layout compact"]);
    expect(orb.view.edge).toBe("left");
  });

  it("files dropped on the ball go into the open book one by one, and the batch keeps each result", async () => {
    const { orb, log } = fakeOrb([], {
      catalog: async () => ({ books: [], currentBook: { uid: "b1", title: "长河" }, inbox: 0, tags: [], recovered: null }),
    });
    await orb.dropped({ texts: ["一句话"], files: [new File(["x"], "图.png", { type: "image/png" }), new File(["y"], "a.exe")] });
    expect(log).toEqual(['text 一句话 {"book":"b1"}', "file 图.png b1", "layout batch"]);
    expect(orb.view.batch).toEqual([
      { name: "一句话", id: 11, error: null },
      { name: "图.png", id: 12, error: null },
      { name: "a.exe", id: null, error: "不收录这种文件" },
    ]);
    await orb.closePanel();
    expect(orb.view.batch).toEqual([]);
    expect(orb.view.shown).toBe("compact");
  });

  it("the close button hides a ball and closes a panel", async () => {
    const { orb, log } = fakeOrb();
    await orb.closeRequested();
    expect(log).toContain("action hide");
    await orb.openMenu();
    log.length = 0;
    await orb.closeRequested();
    expect(log).toEqual(["layout compact"]);
  });
});
