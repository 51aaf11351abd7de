import { describe, expect, it } from "vitest";
import { HistoryStore, MAX_BYTES, acceptableArchive, textDifference, type HistoryArchive } from "./store";

const snap = (document: string, view = "v") => ({ document, view });

describe("text differences", () => {
  it.each([
    ["a middle change", "abcdef", "abXYef", { start: 2, before: "cd", after: "XY" }],
    ["an insertion", "abef", "abcdef", { start: 2, before: "", after: "cd" }],
    ["a deletion at the end", "abcdef", "abc", { start: 3, before: "def", after: "" }],
    ["a repeat where front and back could overlap", "aaa", "aaaa", { start: 3, before: "", after: "a" }],
    ["a whole replacement", "abc", "xyz", { start: 0, before: "abc", after: "xyz" }],
  ])("%s", (_what, a, b, edit) => {
    const d = textDifference(a, b)!;
    expect(d).toEqual(edit);
    expect(a.slice(0, d.start) + d.after + a.slice(d.start + d.before.length)).toBe(b);
  });

  it("finds none between equal texts", () => {
    expect(textDifference("same", "same")).toBeNull();
  });
});

describe("the history store", () => {
  it("records, undoes and redoes documents and views", () => {
    const h = new HistoryStore();
    h.reset(snap('{"a":1}', "v0"));
    expect(h.record(snap('{"a":2}', "v1"))).toBe(true);
    expect(h.record(snap('{"a":23}', "v2"))).toBe(true);
    expect(h.record(snap('{"a":23}', "v2"))).toBe(false);
    expect(h.undo()).toEqual(snap('{"a":2}', "v1"));
    expect(h.undo()).toEqual(snap('{"a":1}', "v0"));
    expect(h.undo()).toBeNull();
    expect(h.redo()).toEqual(snap('{"a":2}', "v1"));
    h.record(snap('{"a":5}', "v3"));
    expect(h.canRedo).toBe(false);
    expect(h.undo()).toEqual(snap('{"a":2}', "v1"));
  });

  it("records from the given start when it holds the current document", () => {
    const h = new HistoryStore();
    h.reset(snap("one", "v0"));
    h.record(snap("two", "v2"), snap("one", "v-start"));
    expect(h.undo()).toEqual(snap("one", "v-start"));
    h.redo();
    // A start of another document is ignored: the entry starts at the current snapshot.
    h.record(snap("three", "v3"), snap("elsewhere", "vx"));
    expect(h.undo()).toEqual(snap("two", "v2"));
  });

  it("keeps the last 100 operations", () => {
    const h = new HistoryStore();
    h.reset(snap("0"));
    for (let i = 1; i <= 101; i++) h.record(snap(String(i)));
    let steps = 0;
    let last = null;
    for (let s = h.undo(); s; s = h.undo()) {
      steps += 1;
      last = s;
    }
    expect(steps).toBe(100);
    expect(last!.document).toBe("1");
  });

  it("keeps one edit larger than the size bound undoable and drops the one before it", () => {
    const h = new HistoryStore();
    h.reset(snap("small"));
    h.record(snap("smaller"));
    const big = "x".repeat(MAX_BYTES / 2 + 10);
    h.record(snap(big));
    expect(h.undo()!.document).toBe("smaller");
    expect(h.undo()).toBeNull();
  });

  it("drops every entry when the current text does not hold the expected stretch", () => {
    const h = new HistoryStore();
    h.reset(snap("abc"));
    h.record(snap("abXc"));
    const archive = h.archive()!;
    archive.current.document = "zzzz";
    h.reset(snap("ignored"), archive);
    expect(h.undo()).toBeNull();
    expect(h.canUndo).toBe(false);
    expect(h.current!.document).toBe("zzzz");
  });
});

describe("resuming an archive", () => {
  const entry = { edit: { start: 0, before: "a", after: "b" }, viewBefore: "v", viewAfter: "w" };
  const archive = (over: Partial<HistoryArchive> = {}): HistoryArchive => ({ version: 1, current: snap("b"), past: [entry], future: [], ...over });

  it("resumes an acceptable archive and walks it", () => {
    const h = new HistoryStore();
    expect(h.reset(snap("x"), archive())).toBe(true);
    expect(h.undo()).toEqual({ document: "a", view: "v" });
  });

  it.each([
    ["another version", { version: 2 }],
    ["a current without a view", { current: { document: "b" } }],
    ["60 past and 41 future entries", { past: Array(60).fill(entry), future: Array(41).fill(entry) }],
    ["an entry with a negative start", { past: [{ ...entry, edit: { ...entry.edit, start: -1 } }] }],
    ["an entry without views", { past: [{ edit: null }] }],
    ["entries over the size bound", { past: [entry, { edit: null, viewBefore: "x".repeat(MAX_BYTES / 2), viewAfter: "" }] }],
  ])("refuses %s", (_what, over) => {
    const bad = archive(over as Partial<HistoryArchive>);
    expect(acceptableArchive(bad)).toBe(false);
    const h = new HistoryStore();
    expect(h.reset(snap("x"), bad)).toBe(false);
    expect(h.current!.document).toBe("x");
    expect(h.canUndo).toBe(false);
  });

  it("accepts 50 past and 50 future entries and a single entry over the size bound", () => {
    expect(acceptableArchive(archive({ past: Array(50).fill(entry), future: Array(50).fill(entry) }))).toBe(true);
    expect(acceptableArchive(archive({ past: [{ edit: null, viewBefore: "x".repeat(MAX_BYTES), viewAfter: "" }] }))).toBe(true);
  });
});
