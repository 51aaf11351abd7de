import { describe, expect, it } from "vitest";
import type { Document, Fact } from "../model/types";
import { checkPageDocument } from "../page/check";
import { readSceneBook, type SceneBook, workingBeatId } from "./book";
import { deleteBeat } from "./beats";
import {
  beatChoice,
  endLabel,
  listTitle,
  outsideLabel,
  pendingLinks,
  reassign,
  relate,
  sceneChoices,
  type Target,
  unassign,
  unlink,
  wireLabel,
} from "./relations";
import { deleteScene } from "./scenes";
import { writeBook } from "./write";

let counter = 0;
const allocate = (kind: string) => `${kind}-n${++counter}`;

const fact = (id: string, over: Partial<Fact>): Fact => ({
  id,
  title: id,
  track: "t",
  start: 0,
  end: 1440,
  startClock: !!over.parentId,
  endClock: !!over.parentId,
  note: "",
  beats: [],
  ...over,
});

/** Event "e" with scenes s1 (beats a, b) and s2 (beat c); event "f" with scene g (beat d); event "h" without scenes. */
function weave(): Document {
  return {
    version: 1,
    tracks: [{ id: "t", title: "主线", color: 0, hidden: false }],
    facts: [
      fact("e", { title: "渡口" }),
      fact("s1", {
        parentId: "e",
        end: 60,
        title: "登船",
        beats: [
          { id: "a", text: "船家收钱" },
          { id: "b", text: "" },
        ],
      }),
      fact("s2", { parentId: "e", start: 60, end: 120, title: "夜雨", beats: [{ id: "c", text: "雨落" }] }),
      fact("f", { title: "山寺", start: 2880, end: 4320 }),
      fact("g", { parentId: "f", start: 2880, end: 2940, title: "钟声", beats: [{ id: "d", text: "敲钟" }] }),
      fact("h", { title: "", start: 5760, end: 7200 }),
    ],
    beatLinks: [{ id: "l0", from: { event: "f", scene: "g", beat: "d" }, to: { event: "e", scene: "s2", beat: "c" } }],
    parts: [],
  };
}

const w = (scene: string, beat: string) => workingBeatId(scene, beat);
const A = w("s1", "a");
const B = w("s1", "b");
const C = w("s2", "c");
const D = w("g", "d");

function open() {
  const doc = weave();
  return { doc, book: readSceneBook(doc) };
}
const written = (book: SceneBook, doc: Document) => writeBook(book, doc, allocate, "e");

describe("making a link", () => {
  const cases: [string, Target, string, "links" | "xlinks" | "refused"][] = [
    ["to a beat of the same event", { event: "e", scene: "s2", beat: C }, "关联已指向「夜雨」第 1 拍", "links"],
    ["to a new empty beat of a scene", { event: "e", scene: "s2", beat: null }, "关联已指向「夜雨」第 2 拍", "links"],
    ["to a beat of another event", { event: "f", scene: "g", beat: D }, "关联已指向「钟声」第 1 拍", "xlinks"],
    ["to another event's entry", { event: "h", scene: null, beat: null }, "已接出到「未命名事件」的待分配入口", "xlinks"],
    ["to the same beat", { event: "e", scene: "s1", beat: A }, "不能连到同一拍", "refused"],
    ["to the own event's entry", { event: "e", scene: null, beat: null }, "请先添加场景", "refused"],
    ["to a beat that is gone", { event: "f", scene: "g", beat: w("g", "x") }, "请先添加场景", "refused"],
  ];
  it.each(cases)("%s", (_name, target, text, where) => {
    const { doc, book } = open();
    const e = book.events.get("e")!;
    const r = relate(book, { event: "e", beat: A }, target, allocate);
    if (where === "refused") {
      expect(r).toEqual({ refused: text });
      expect(written(book, doc)).toEqual(doc);
      return;
    }
    expect("done" in r && r.done).toBe(text);
    expect(where === "links" ? e.links : book.xlinks.filter((l) => l.id !== "l0")).toHaveLength(1);
    const out = written(book, doc);
    expect(checkPageDocument(out)).toBe(true);
    expect(out.beatLinks).toHaveLength(2);
    // Read back, the link and its pending end are found again.
    const again = readSceneBook(out);
    expect(again.events.get("h")!.inbox).toHaveLength(target.event === "h" ? 1 : 0);
    expect(written(again, out)).toEqual(out);
  });

  it("refuses a second link of the same direction, not the reverse one", () => {
    const { book } = open();
    expect(relate(book, { event: "f", beat: D }, { event: "e", scene: "s2", beat: C }, allocate)).toEqual({ refused: "两拍已有此方向的关联。" });
    expect("done" in relate(book, { event: "e", beat: C }, { event: "f", scene: "g", beat: D }, allocate)).toBe(true);
  });

  it("offers another event's entry first, and when editing only while it has no scenes", () => {
    const { book } = open();
    expect(sceneChoices(book, "e", "e", false).map((o) => o.label)).toEqual(["登船", "夜雨"]);
    expect(sceneChoices(book, "e", "f", false).map((o) => o.label)).toEqual(["待分配 · 空节拍", "钟声"]);
    expect(sceneChoices(book, "e", "f", true).map((o) => o.label)).toEqual(["钟声"]);
    expect(sceneChoices(book, "e", "h", true).map((o) => o.label)).toEqual(["待分配 · 空节拍"]);
    expect([beatChoice(0, ""), beatChoice(1, "一".repeat(40))]).toEqual(["第 1 拍 · 空节拍", `第 2 拍 · ${"一".repeat(36)}`]);
  });
});

describe("deleting what a cross link arrives at", () => {
  const cases: [string, (book: SceneBook) => void][] = [
    ["the beat", (book) => deleteBeat(book, book.events.get("e")!, C)],
    ["the scene", (book) => deleteScene(book, book.events.get("e")!, "s2")],
  ];
  it.each(cases)("deleting %s turns the arrival into a pending beat at the event; the source keeps it", (_name, remove) => {
    const { doc, book } = open();
    remove(book);
    const e = book.events.get("e")!;
    expect(pendingLinks(book, e).map((l) => l.id)).toEqual(["l0"]);
    const out = written(book, doc);
    expect(checkPageDocument(out)).toBe(true);
    expect(out.beatLinks).toEqual([{ id: "l0", from: { event: "f", scene: "g", beat: "d" }, to: { event: "e", scene: null, beat: "pending-l0" } }]);
    expect(readSceneBook(out).events.get("e")!.inbox).toHaveLength(1);
  });

  it("deleting the source drops the link with its pending target", () => {
    const { doc, book } = open();
    relate(book, { event: "e", beat: A }, { event: "h", scene: null, beat: null }, allocate);
    deleteBeat(book, book.events.get("e")!, A);
    expect(book.events.get("h")!.inbox).toEqual([]);
    expect(written(book, doc).beatLinks!.map((l) => l.id)).toEqual(["l0"]);
  });
});

describe("editing a link", () => {
  it("assigns a pending arrival to a beat, sends it back, and removes it", () => {
    const { doc, book } = open();
    const e = book.events.get("e")!;
    expect(unassign(book, "l0", allocate)).toBeNull();
    expect(pendingLinks(book, e)).toHaveLength(1);
    expect(reassign(book, "l0", { event: "e", scene: "s1", beat: B }, allocate)).toEqual({ done: "关联已指向「登船」第 2 拍" });
    expect(e.inbox).toEqual([]);
    let out = written(book, doc);
    expect(out.beatLinks![0].to).toEqual({ event: "e", scene: "s1", beat: "b" });
    expect(reassign(book, "l0", { event: "f", scene: "g", beat: null }, allocate)).toEqual({ done: "关联已指向「钟声」第 2 拍" });
    expect(book.xlinks).toHaveLength(0);
    expect(book.events.get("f")!.links).toHaveLength(1);
    expect(unlink(book, "l0")).toBe(true);
    out = written(book, doc);
    expect(out.beatLinks).toEqual([]);
    expect(out.facts.find((f) => f.id === "g")!.beats).toHaveLength(2);
  });

  it("refuses to move an end onto a twin", () => {
    const { book } = open();
    relate(book, { event: "f", beat: D }, { event: "e", scene: "s1", beat: A }, allocate);
    expect(reassign(book, "l0", { event: "e", scene: "s1", beat: A }, allocate)).toEqual({ refused: "两拍已有此方向的关联。" });
  });
});

describe("list titles and ends", () => {
  const titles: [string, string, number][] = [
    [outsideLabel("in", ["山寺"], true), "接入 · 山寺", 1],
    [outsideLabel("out", ["山寺", "渡口"], true), "接出", 2],
    [outsideLabel("out", ["山寺", "渡口"], false), "接出 · 山寺 等", 2],
    [outsideLabel("in", ["山寺", "山寺"], false), "接入 · 山寺", 2],
    ["跨事件接入", "跨事件接入", 3],
  ];
  it.each(titles)("%s", (label, expected, n) => {
    expect(listTitle(label, n)).toBe(`${expected} · ${n} 条`);
  });

  it("names a wire by its scenes and each end by event, scene and beat, or the entry", () => {
    const { book } = open();
    const link = book.xlinks[0];
    expect(wireLabel(book, link)).toBe("钟声 → 夜雨");
    expect(endLabel(book, link.from)).toEqual({ place: "山寺 › 钟声 · 第 1 拍", text: "敲钟" });
    unassign(book, "l0", allocate);
    expect(endLabel(book, book.xlinks[0].to)).toEqual({ place: "渡口 › 待分配", text: "空节拍" });
  });
});
