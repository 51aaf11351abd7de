import { describe, expect, it } from "vitest";
import { acceptedType, acceptSnapshot, frameSource, hostRect, isRowPreference, newSessionId, readRowPreference } from "./protocol";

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
    ["two instants of one event in the same second", message({ state: state([scene("a", 10, 10), scene("b", 10, 10)]) }), false],
    [
      "two instants a second apart",
      message({ state: state([scene("a", 10, 10, { startSecond: 1, endSecond: 1 }), scene("b", 10, 10, { startSecond: 2, endSecond: 2 })]) }),
      true,
    ],
    ["scenes of one event one after the other", message({ state: state([scene("a", 0, 60), scene("b", 60, 90)]) }), true],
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
    const storage = new Map([
      ["quillstead:weave-row-chapters:/书/雪.dirad", "6"],
      ["quillstead:weave-row-chapters:/书/坏.dirad", "六"],
    ]);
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
    const bytes = {
      getRandomValues: <T extends ArrayBufferView | null>(array: T) => (new Uint8Array(array!.buffer).forEach((_, i, a) => (a[i] = i * 17)), array),
    };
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

describe("a message from the frame", () => {
  const frameWindow = { name: "the frame" };
  const at = { origin: "http://127.0.0.1:5000", frameWindow, sessionId: "s-1", bookId: "/书/雪.dirad", initSent: true, live: true, clientVersion: 4 };
  const event = (data: unknown, over: object = {}) => ({ origin: at.origin, source: frameWindow as unknown as Window, data, ...over });
  const from = (type: string, fields: object = {}) => ({ type: "story-weave:" + type, sessionId: "s-1", bookId: "/书/雪.dirad", ...fields });

  it.each([
    ["a change of the live document", event(from("change")), at, "change"],
    ["another origin", event(from("change"), { origin: "http://127.0.0.1:5001" }), at, null],
    ["another window", event(from("change"), { source: {} }), at, null],
    ["a frame not at its address or a tab no longer live", event(from("change")), { ...at, frameWindow: null }, null],
    ["data that is not an object", event("story-weave:change"), at, null],
    ["a list", event([from("change")]), at, null],
    ["another session", event(from("change", { sessionId: "s-2" })), at, null],
    ["another book", event(from("change", { bookId: "/书/别.dirad" })), at, null],
    ["no book", event({ type: "story-weave:change", sessionId: "s-1" }), at, null],
    ["a type of another protocol", event(from("change", { type: "weave:change" })), at, null],
    ["a change of a document not yet live", event(from("change")), { ...at, live: false }, null],
    ["a change of a replaced document", event(from("change")), { ...at, initSent: false, live: false }, null],
    ["ready without a book", event({ type: "story-weave:ready", sessionId: "s-1" }), { ...at, initSent: false, live: false }, "ready"],
    ["ready of another session", event({ type: "story-weave:ready", sessionId: "s-2" }), at, null],
    ["initialized at the queue's version", event(from("initialized", { clientVersion: 4 })), { ...at, live: false }, "initialized"],
    ["initialized at another version", event(from("initialized", { clientVersion: 3 })), { ...at, live: false }, null],
    ["initialized from a document that got no init", event(from("initialized", { clientVersion: 4 })), { ...at, initSent: false, live: false }, null],
    ["initialized of another book", event(from("initialized", { clientVersion: 4, bookId: "/书/别.dirad" })), { ...at, live: false }, null],
    ["a row preference of the live document", event(from("row-preference", { preference: "6" })), at, "row-preference"],
  ])("%s", (_name, message, context, type) => {
    expect(acceptedType(message, context)).toBe(type);
  });
});
