import { describe, expect, it } from "vitest";
import { jsonBlob, SLICE_UNITS } from "./jsonBlob";

// Small slices, so that short values already take many.
const SLICE = 64;

// The bytes of the Blob, read back as UTF-8: what the host receives.
async function sent(value: unknown, sliceUnits = SLICE): Promise<string> {
  const blob = await jsonBlob(value, sliceUnits);
  const bytes = await new Promise<ArrayBuffer>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
  return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
}

const nullProto = Object.assign(Object.create(null) as object, { b: 1, a: [2] });
const emoji = "\u{1F30A}";
// A long string whose surrogate pair straddles the first slice's end.
const straddling = "江".repeat(SLICE - 1) + emoji + "河".repeat(10);
// Lone halves are escaped by JSON.stringify; the slicing must not make more of them.
const lone = "\ud800" + "字".repeat(3 * SLICE) + "\udc00";
// The shape of an import: many chapters, several slices in all.
const book = {
  path: "/书/长河.dirad",
  title: "长河",
  volumes: [
    { title: "正文", chapters: Array.from({ length: 40 }, (_, i) => ({ title: `第${i + 1}章`, content: `雾从海上来，灯塔亮了。\n"引号"\\`.repeat(20) })) },
  ],
};

describe("jsonBlob", () => {
  it.each<[string, unknown, number?]>([
    ["plain data", { a: 1, b: "二", c: [true, false, null], d: {}, e: [] }],
    ["left-out and nulled values", { u: undefined, f: () => 1, s: Symbol("x"), list: [undefined, () => 1, Symbol("y"), 3] }],
    ["numbers JSON cannot hold", [NaN, Infinity, -Infinity, -0, 1e21, 0.1]],
    [
      "toJSON, boxed values and other objects",
      {
        when: new Date(Date.UTC(2026, 11, 27)),
        boxed: [new String("字"), new Number(2), new Boolean(false)],
        map: new Map([[1, 2]]),
        own: { toJSON: (key: string) => `key ${key}` },
      },
    ],
    ["toJSON answering undefined", { gone: { toJSON: () => undefined }, list: [{ toJSON: () => undefined }] }],
    ["objects without a prototype", { nullProto }],
    ["escapes", { text: 'a"b\\c\n\t\u0001\u2028' + emoji + "\ud800" }],
    ["a top-level string", "一行"],
    ["a string longer than a slice, a pair at the cut", { straddling }],
    ["a long string with lone halves at both ends", lone],
    ["a book of many chapters", book],
    ["the same book in one slice", book, SLICE_UNITS],
    ["pairs at every cut of the smallest slices", "\u{1F30A}".repeat(9) + "a\u{1F30A}", 2],
    ["pairs at every other cut", "\u{1F30A}".repeat(9) + "a\u{1F30A}", 3],
  ])("writes %s exactly as JSON.stringify does", async (_name, value, sliceUnits = SLICE) => {
    expect(await sent(value, sliceUnits)).toBe(JSON.stringify(value));
  });

  it("refuses what JSON.stringify cannot write", async () => {
    const cyclic: Record<string, unknown> = { a: 1 };
    cyclic.self = { back: cyclic };
    await expect(jsonBlob(cyclic, SLICE)).rejects.toThrow(TypeError);
    await expect(jsonBlob(undefined)).rejects.toThrow(TypeError);
    await expect(jsonBlob({ n: 1n })).rejects.toThrow(TypeError);
  });

  it("writes a value shared by two keys twice, as it is no cycle", async () => {
    const shared = { n: 1 };
    const value = { a: shared, b: [shared, shared] };
    expect(await sent(value)).toBe(JSON.stringify(value));
  });

  it("gives the page its turn between slices", async () => {
    // A message loop running beside the encoding: it turns only between tasks.
    let turns = 0;
    let encoding = true;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      turns++;
      if (encoding) channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
    const blob = await jsonBlob(book, SLICE);
    encoding = false;
    channel.port1.close();
    expect(blob.size).toBeGreaterThan(3 * SLICE);
    expect(turns).toBeGreaterThanOrEqual(3);
  });
});
