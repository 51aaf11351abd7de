import { describe, expect, it } from "vitest";
import { acceptSnapshot, canonicalText, frameSource, hostRect, isRowPreference, newSessionId, readRowPreference, scenesOverlap } from "./protocol";

const identity = { bookId: "/书/雪.dirad", sessionId: "s-1" };
const scene = (id: string, start: number, end: number, extra: object = {}) => ({ id, parentId: "ev", start, end, ...extra });
const state = (facts: unknown[] = []) => ({ version: 1, tracks: [], facts, parts: [] });
const message = (fields: object = {}) => ({ ...identity, clientVersion: 2, state: state(), ...fields });

describe("a snapshot from the frame", () => {
  it.each([
    ["a whole one of this frame", message(), true],
    ["another session", message({ sessionId: "s-2" }), false],
    ["another book", message({ bookId: "/书/别.dirad" }), false],
    ["no book", { sessionId: "s-1", clientVersion: 1, state: state() }, false],
    ["a negative version", message({ clientVersion: -1 }), false],
    ["a fractional version", message({ clientVersion: 1.5 }), false],
    ["an unsafe version", message({ clientVersion: 2 ** 53 }), false],
    ["another format version", message({ state: { ...state(), version: 2 } }), false],
    ["no story lines", message({ state: { version: 1, facts: [], parts: [] } }), false],
    ["parts that are not a list", message({ state: { ...state(), parts: {} } }), false],
    ["an empty entry among the events", message({ state: state([null]) }), false],
    ["two scenes of one event at once", message({ state: state([scene("a", 0, 60), scene("b", 30, 90)]) }), false],
    ["a state that is not an object", message({ state: "{}" }), false],
  ])("%s: taken %s", (_name, data, taken) => {
    const accepted = acceptSnapshot(data, identity);
    expect(accepted !== null).toBe(taken);
    if (taken) expect(accepted).toEqual({ state: (data as { state: unknown }).state, clientVersion: 2 });
  });

  it("keeps only the state and the version", () => {
    expect(Object.keys(acceptSnapshot(message({ extra: 1 }), identity) ?? {})).toEqual(["state", "clientVersion"]);
  });
});

describe("scenes of one event", () => {
  it.each([
    ["one after the other", [scene("a", 0, 60), scene("b", 60, 120)], false],
    ["intersecting", [scene("a", 0, 61), scene("b", 60, 120)], true],
    ["listed out of order but intersecting", [scene("b", 60, 120), scene("a", 0, 61)], true],
    ["two instants in the same second", [scene("a", 10, 10), scene("b", 10, 10)], true],
    ["two instants a second apart", [scene("a", 10, 10, { startSecond: 1, endSecond: 1 }), scene("b", 10, 10, { startSecond: 2, endSecond: 2 })], false],
    ["an instant at the start of a span", [scene("a", 10, 10), scene("b", 10, 20)], false],
    ["an instant inside a span", [scene("a", 0, 20), scene("b", 10, 10)], true],
    ["seconds that end a span before the next begins", [scene("a", 0, 1, { endSecond: 0 }), scene("b", 1, 2)], false],
    ["seconds that reach into the next", [scene("a", 0, 1, { endSecond: 30 }), scene("b", 1, 2)], true],
    ["of different events", [scene("a", 0, 60), { ...scene("b", 0, 60), parentId: "other" }], false],
    ["top events at once", [{ id: "a", start: 0, end: 60 }, { id: "b", start: 0, end: 60 }], false],
  ])("%s overlap: %s", (_name, facts, overlap) => {
    expect(scenesOverlap(facts)).toBe(overlap);
  });
});

describe("the stable text of a document", () => {
  it.each([
    ["keys in another order", { b: 1, a: { d: 2, c: 3 } }, { a: { c: 3, d: 2 }, b: 1 }, true],
    ["a null axis range and none", { version: 1, axisRange: null }, { version: 1 }, true],
    ["null optional keys of records", { facts: [{ id: "f", parentId: null, color: null, opening: null, ending: null, summary: null }] }, { facts: [{ id: "f" }] }, true],
    ["an empty fold list and none", { timeFolds: [] }, {}, true],
    ["a fold list that is not empty", { timeFolds: [{ start: 0, end: 1440, collapsed: true }] }, {}, false],
    ["a null note is kept", { facts: [{ id: "f", note: null }] }, { facts: [{ id: "f" }] }, false],
    ["another title", { title: "甲" }, { title: "乙" }, false],
    ["lists in another order", { tracks: [1, 2] }, { tracks: [2, 1] }, false],
  ])("%s: equal %s", (_name, a, b, equal) => {
    expect(canonicalText(a) === canonicalText(b)).toBe(equal);
  });
});

describe("the chapters per reading row", () => {
  it.each([
    ["auto", true],
    ["1", true],
    ["24", true],
    ["9007199254740991", true],
    ["9007199254740993", false],
    ["0", false],
    ["07", false],
    ["-3", false],
    ["2.5", false],
    ["", false],
    [3, false],
    [null, false],
  ])("%j valid: %s", (value, valid) => {
    expect(isRowPreference(value)).toBe(valid);
  });

  it("reads a stored value of this book and falls back to auto", () => {
    const storage = new Map([["quillstead:weave-row-chapters:/书/雪.dirad", "6"], ["quillstead:weave-row-chapters:/书/坏.dirad", "六"]]);
    const from = { getItem: (key: string) => storage.get(key) ?? null };
    expect(readRowPreference("/书/雪.dirad", from)).toBe("6");
    expect(readRowPreference("/书/坏.dirad", from)).toBe("auto");
    expect(readRowPreference("/书/无.dirad", from)).toBe("auto");
    expect(
      readRowPreference("/书/雪.dirad", {
        getItem: () => {
          throw new Error("storage off");
        },
      }),
    ).toBe("auto");
  });
});

describe("the frame's address and session", () => {
  it("names the session and the episode unit", () => {
    expect(frameSource("a b", false)).toBe("/story-weave/index.html?sessionId=a%20b");
    expect(frameSource("s", true)).toBe("/story-weave/index.html?sessionId=s&unit=episode");
  });

  it("draws 32 hex digits where there are no UUIDs", () => {
    const bytes = { getRandomValues: <T extends ArrayBufferView | null>(array: T) => (new Uint8Array(array!.buffer).forEach((_, i, a) => (a[i] = i * 17)), array) };
    expect(newSessionId(bytes as Pick<Crypto, "getRandomValues">)).toBe("00112233445566778899aabbccddeeff");
    expect(newSessionId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe("a box from the frame in the main window", () => {
  const frame = { left: 100, top: 50, clientLeft: 2, clientTop: 3 };
  it.each([
    ["a box", { x: 10, y: 20, width: 30, height: 40 }, { x: 112, y: 73, width: 30, height: 40 }],
    ["no box", undefined, { x: 120, y: 62, width: 1, height: 28 }],
    ["a box with a value that is not finite", { x: 10, y: Infinity, width: 30, height: 40 }, { x: 120, y: 62, width: 1, height: 28 }],
    ["a box with a text value", { x: "10", y: 20, width: 30, height: 40 }, { x: 120, y: 62, width: 1, height: 28 }],
  ])("%s", (_name, anchor, rect) => {
    expect(hostRect(frame, anchor)).toEqual(rect);
  });
});
