/**
 * The JSON text of a large value as a Blob, byte for byte what JSON.stringify
 * gives, made in slices with the page's turn between them. Stringifying a
 * whole manuscript and encoding it as UTF-8 is one long task, and fetch copies
 * a string body once more on the main thread; a Blob body it hands on as it is.
 */

/**
 * UTF-16 units per slice: some 20 ms of work on a slow machine. Each turn
 * given to the page may cost it a frame, so the slices are not smaller.
 */
export const SLICE_UNITS = 1 << 20;

class Slices {
  readonly blobs: Blob[] = [];
  private parts: string[] = [];
  private units = 0;

  constructor(readonly limit: number) {}

  write(text: string) {
    this.parts.push(text);
    this.units += text.length;
  }

  get full() {
    return this.units >= this.limit;
  }

  seal() {
    if (this.parts.length === 0) return;
    this.blobs.push(new Blob(this.parts));
    this.parts = [];
    this.units = 0;
  }
}

const isPlainObject = (value: object) => {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
};

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

function* writeString(text: string, out: Slices): Generator<void, void> {
  if (text.length <= out.limit) {
    out.write(JSON.stringify(text));
    if (out.full) yield;
    return;
  }
  out.write('"');
  for (let at = 0; at < text.length;) {
    let end = Math.min(text.length, at + out.limit);
    // A pair cut in two would come out as two escaped lone halves.
    if (end < text.length && end > at + 1 && isHighSurrogate(text.charCodeAt(end - 1)) && isLowSurrogate(text.charCodeAt(end))) end--;
    out.write(JSON.stringify(text.slice(at, end)).slice(1, -1));
    at = end;
    if (out.full) yield;
  }
  out.write('"');
}

// JSON.stringify's order: a value's toJSON first, then its kind.
function resolve(key: string, value: unknown): unknown {
  if (value !== null && typeof value === "object" && typeof (value as { toJSON?: unknown }).toJSON === "function") {
    return (value as { toJSON: (key: string) => unknown }).toJSON(key);
  }
  return value;
}

const isOmitted = (value: unknown) => value === undefined || typeof value === "function" || typeof value === "symbol";

/**
 * Writes a resolved value that is not omitted. Arrays and plain objects are
 * walked here; every other value is one piece JSON.stringify writes itself.
 */
function* writeValue(value: unknown, out: Slices, open: Set<object>): Generator<void, void> {
  if (typeof value === "string") return yield* writeString(value, out);
  if (value === null || typeof value !== "object" || !(Array.isArray(value) || isPlainObject(value))) {
    out.write(JSON.stringify(value));
    if (out.full) yield;
    return;
  }
  if (open.has(value)) throw new TypeError("无法把循环引用的数据转成 JSON");
  open.add(value);
  if (Array.isArray(value)) {
    out.write("[");
    for (let i = 0; i < value.length; i++) {
      if (i > 0) out.write(",");
      const item = resolve(String(i), value[i]);
      if (isOmitted(item)) out.write("null");
      else yield* writeValue(item, out, open);
    }
    out.write("]");
  } else {
    out.write("{");
    let first = true;
    for (const name of Object.keys(value)) {
      const item = resolve(name, (value as Record<string, unknown>)[name]);
      if (isOmitted(item)) continue;
      out.write((first ? "" : ",") + JSON.stringify(name) + ":");
      first = false;
      yield* writeValue(item, out, open);
    }
    out.write("}");
  }
  open.delete(value);
}

/** Lets the page run its next task; a message comes back without the timers' clamping. */
export function nextTask(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Rejects where JSON.stringify throws (a cycle) or gives no text at all. */
export async function jsonBlob(value: unknown, sliceUnits = SLICE_UNITS): Promise<Blob> {
  const top = resolve("", value);
  if (isOmitted(top)) throw new TypeError("没有可以转成 JSON 的数据");
  const out = new Slices(Math.max(2, sliceUnits));
  const steps = writeValue(top, out, new Set());
  while (!steps.next().done) {
    out.seal();
    await nextTask();
  }
  out.seal();
  return new Blob(out.blobs, { type: "application/json" });
}
