import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BookScene } from "./book";
import { mountFrame, type Mounted } from "../test/frameFixture";
import { keyAction, type KeyContext } from "./keys";
import { mountEventPage } from "./mount";
import { sceneTip, shownDuration, TIP_REST_MS } from "./tip";
import { centreAt, clampScale, fitView, homeView, percentText, scrollFor, wheelFactor, zoomAround } from "./zoom";

const port = { width: 800, height: 600 };

describe("zoom maths", () => {
  it.each([
    [1, 1],
    [0.001, 0.005],
    [-3, 0.005],
    [100, 64],
    [64, 64],
    [NaN, 1],
    [1.15 ** 3, 1.520875],
    [1 / 3, 0.333333333333],
  ])("clamps %s to %s", (scale, want) => expect(clampScale(scale)).toBe(want));

  it.each([
    [{ scale: 1, cx: 400, cy: 300 }, 2, { x: 100, y: 50 }],
    [{ scale: 0.5, cx: 1200, cy: 80 }, 1.15, { x: 799, y: 0 }],
    [{ scale: 3, cx: -40, cy: 900 }, 1 / 1.15, { x: 400, y: 300 }],
    [{ scale: 0.01, cx: 5000, cy: 200 }, 0.2, { x: 10, y: 590 }],
  ])("zooming %o by %s keeps the canvas point under %o", (view, factor, at) => {
    const under = (v: typeof view) => ({ x: v.cx + (at.x - port.width / 2) / v.scale, y: v.cy + (at.y - port.height / 2) / v.scale });
    const next = zoomAround(view, factor, at, port);
    expect(next.scale).toBe(clampScale(view.scale * factor));
    expect(under(next).x).toBeCloseTo(under(view).x, 6);
    expect(under(next).y).toBeCloseTo(under(view).y, 6);
  });

  it("stops at the bounds without moving the view once the scale cannot change", () => {
    const view = { scale: 64, cx: 10, cy: 20 };
    expect(zoomAround(view, 1.15, { x: 0, y: 0 }, port)).toEqual(view);
    expect(zoomAround({ scale: 0.005, cx: 1, cy: 2 }, 0.5, { x: 0, y: 0 }, port).scale).toBe(0.005);
  });

  it.each([
    [100, 0, 1 / 1.15],
    [-100, 0, 1.15],
    [-3, 1, 1.15 ** 0.48],
    [1, 2, 1.15 ** -6.4],
    [0, 0, 1],
  ])("a wheel delta of %s (mode %s) zooms by %s", (delta, mode, want) => expect(wheelFactor(delta, mode)).toBeCloseTo(want, 10));

  it.each([
    // canvas, first view
    [
      { width: 2000, height: 900 },
      { scale: 1, cx: 400, cy: 300 },
    ],
    [
      { width: 500, height: 335 },
      { scale: 1, cx: 250, cy: 167.5 },
    ],
    // Too tall to fit: from the top left corner.
    [
      { width: 500, height: 900 },
      { scale: 1, cx: 400, cy: 300 },
    ],
    [
      { width: 800, height: 600 },
      { scale: 1, cx: 400, cy: 300 },
    ],
  ])("the first view of a %o canvas is %o", (canvas, want) => expect(homeView(canvas, port)).toEqual(want));

  it.each([
    [{ width: 1536, height: 335 }, 0.5],
    [{ width: 384, height: 284 }, 1],
    [{ width: 768000, height: 335 }, 0.005],
  ])("全图 fits a %o canvas at %s", (canvas, scale) => {
    const fit = fitView(canvas, port);
    expect(fit).toEqual({ scale, cx: canvas.width / 2, cy: canvas.height / 2 });
  });

  it.each([
    [1, "100%"],
    [0.5, "50%"],
    [0.1, "10%"],
    [0.0994, "9.9%"],
    [0.0996, "10%"],
    [0.005, "0.5%"],
    [64, "6400%"],
  ])("shows %s as %s", (scale, text) => expect(percentText(scale)).toBe(text));

  it("reads back the centre it scrolled to", () => {
    const view = { scale: 2.5, cx: 321, cy: 45 };
    const scroll = scrollFor(view, port);
    const back = centreAt(scroll, view.scale, port);
    expect([back.cx, back.cy].map((v) => v.toFixed(9))).toEqual(["321.000000000", "45.000000000"]);
    // The home view puts the canvas's corner at the viewport's corner: the padding is scrolled away.
    const home = scrollFor(homeView({ width: 2000, height: 900 }, port), port);
    expect([home.left, home.top].map((v) => v.toFixed(6))).toEqual(["656.000000", "492.000000"]);
  });
});

const scene = (over: Partial<BookScene>): BookScene => ({
  id: "s",
  name: "渡口",
  note: "",
  opening: null,
  ending: null,
  start: 86400,
  end: 3 * 86400,
  beats: [],
  entered: null,
  provisional: false,
  ...over,
});
const beat = (text: string) => ({ id: text || "empty", text, storedScene: null, storedBeat: null });

describe("the scene tip", () => {
  it.each([
    ["no beats, no states", scene({}), ["未填写", "未填写", "暂无节拍", "暂无节拍"]],
    ["states set, one empty beat", scene({ opening: " 船未到 ", ending: "雨停", beats: [beat("")] }), ["船未到", "雨停", "空节拍", "空节拍"]],
    ["first and last beat", scene({ beats: [beat("船家收钱"), beat(""), beat("雾起")] }), ["未填写", "未填写", "船家收钱", "雾起"]],
    ["blank states and an empty last beat", scene({ opening: "  ", beats: [beat("上船"), beat("  ")] }), ["未填写", "未填写", "上船", "空节拍"]],
  ])("%s", (_, s, values) => {
    const tip = sceneTip(s);
    expect(tip.rows.map(([k]) => k)).toEqual(["起始态", "结束态", "首拍", "末拍"]);
    expect(tip.rows.map(([, v]) => v)).toEqual(values);
    expect(tip.name).toBe("渡口");
    expect(tip.range).toMatch(/ · 2 天$/);
  });

  it.each([
    [scene({}), "2 天"],
    [scene({ entered: { value: 48, unit: "h" } }), "48 小时"],
    // A typed duration that no longer matches the interval is shown by its span.
    [scene({ entered: { value: 3, unit: "d" } }), "2 天"],
    [scene({ start: Date.UTC(2024, 0, 31) / 1000, end: Date.UTC(2024, 1, 29) / 1000, entered: { value: 1, unit: "mo" } }), "1 个月"],
    [scene({ start: 0, end: 90 }), "1 分 30 秒"],
  ])("a scene shows its duration as %#", (s, text) => expect(shownDuration(s)).toBe(text));
});

const ctx = (over: Partial<KeyContext> = {}): KeyContext => ({ covered: false, inField: false, inPopover: false, dragging: false, onBar: false, ...over });
const key = (k: string, over: Partial<KeyboardEvent> = {}) => ({
  key: k,
  isComposing: false,
  keyCode: 0,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  ...over,
});

describe("the page's keys", () => {
  it.each([
    ["Escape", key("Escape"), ctx(), "cancel"],
    ["Escape while dragging", key("Escape"), ctx({ dragging: true }), "cancel-drag"],
    ["Escape in a beat's field", key("Escape"), ctx({ inField: true }), null],
    ["Escape in a form's field", key("Escape"), ctx({ inField: true, inPopover: true }), "close-pop"],
    ["Escape under god mode or a dialog", key("Escape"), ctx({ covered: true, dragging: true }), null],
    ["Escape ending a composition", key("Escape", { isComposing: true }), ctx(), null],
    ["a key held by the input method", key("Escape", { keyCode: 229 }), ctx(), null],
    ["Enter on a bar", key("Enter"), ctx({ onBar: true }), "toggle"],
    ["Enter on a bar while composing", key("Enter", { isComposing: true }), ctx({ onBar: true }), null],
    ["Enter elsewhere", key("Enter"), ctx(), null],
    ["Ctrl+Enter on a bar", key("Enter", { ctrlKey: true }), ctx({ onBar: true }), null],
    ["another key", key("a"), ctx({ onBar: true }), null],
    ["Enter on a wire", key("Enter"), ctx({ onWire: true }), "open-wire"],
    ["Enter on a wire while composing", key("Enter", { isComposing: true }), ctx({ onWire: true }), null],
  ])("%s", (_, ev, context, want) => expect(keyAction(ev, context)).toBe(want));
});

describe("the event page's view", () => {
  let m: Mounted;
  const app = () => document.getElementById("weave-event-page")!;
  const q = <T extends HTMLElement>(sel: string) => app().querySelector<T>(sel)!;
  const press = (target: HTMLElement, k: string, init: KeyboardEventInit = {}) =>
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));
  const click = (sel: string) => q(sel).dispatchEvent(new MouseEvent("click", { bubbles: true }));
  const scale = () => q('[data-zoom="reset"]').textContent;

  beforeEach(() => {
    m = mountFrame();
    mountEventPage(m.page);
    m.init();
  });
  afterEach(() => vi.useRealTimers());

  it("keeps each event's zoom when another event was shown between", () => {
    const doc = JSON.parse(m.page.documentText());
    doc.facts.push({ id: "fact-e2", title: "归途", track: "track-a", start: 2880, end: 4320, startClock: false, endClock: false, note: "", beats: [] });
    m.page.load(doc);
    m.page.openEvent("fact-e1");
    click('[data-zoom="in"]');
    click('[data-zoom="in"]');
    expect(scale()).toBe("132%");
    m.page.openEvent("fact-e2");
    expect(scale()).toBe("100%");
    click('[data-zoom="out"]');
    expect(scale()).toBe("87%");
    click('[data-ep="back"]');
    expect(q("[data-ep-title]").textContent).toBe("出城");
    expect(scale()).toBe("132%");
    expect(q("[data-ep-canvas]").style.transform).toBe("scale(1.3225)");
    click('[data-zoom="reset"]');
    expect([scale(), q("[data-ep-canvas]").style.transform]).toEqual(["100%", ""]);
  });

  it("does not zoom while a form is open", () => {
    m.page.openEvent("fact-e1");
    click('[data-ep="info"]');
    click('[data-zoom="in"]');
    expect(scale()).toBe("100%");
  });

  it("shows the tip after the pointer rests on a bar, and Escape takes it and the popover away", () => {
    vi.useFakeTimers();
    m.page.openEvent("fact-e1");
    const bar = q('.ep-bar[data-scene="fact-s1"]');
    bar.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: 40, clientY: 60 }));
    vi.advanceTimersByTime(TIP_REST_MS - 1);
    expect(q("[data-ep-scene-tip]").hidden).toBe(true);
    vi.advanceTimersByTime(1);
    const tip = q("[data-ep-scene-tip]");
    expect(tip.hidden).toBe(false);
    expect(tip.querySelector("strong")!.textContent).toBe("城门");
    expect(tip.textContent).toContain("首拍暂无节拍");
    click('[data-ep="info"]');
    press(q('[data-ep="info"]'), "Escape");
    expect([tip.hidden, q("[data-ep-pop]").hidden]).toEqual([true, true]);
  });

  it("toggles a focused bar with Enter, but not during a composition or in a field", () => {
    m.page.openEvent("fact-e1");
    const bar = () => q('.ep-bar[data-scene="fact-s2"]');
    const open = () => bar().classList.contains("is-open");
    bar().focus();
    press(bar(), "Enter", { isComposing: true });
    expect(open()).toBe(false);
    press(bar(), "Enter");
    expect(open()).toBe(true);
    expect(document.activeElement).toBe(bar());
    // The cut toggle stays on while Escape is pressed in a beat's field.
    click('[data-ep="cut"]');
    press(q("[data-add-beat]"), "Escape");
    expect(q('[data-ep="cut"]').getAttribute("aria-pressed")).toBe("false");
    click('[data-ep="cut"]');
    click("[data-add-beat]");
    press(q<HTMLTextAreaElement>("[data-beat]"), "Escape");
    expect(q('[data-ep="cut"]').getAttribute("aria-pressed")).toBe("true");
    press(bar(), "Enter");
    expect(open()).toBe(false);
  });

  it("shows the current scene's duration beside the scene selector", () => {
    m.page.openEvent("fact-e1", "fact-s1");
    const button = q('[data-ep="scene-duration"]');
    expect([button.textContent, button.getAttribute("aria-label")]).toEqual(["1 小时", "调整场景时长 · 城门"]);
    click('[data-ep="scene-duration"]');
    expect(q("[data-ep-pop] h3").textContent).toBe("场景时长 · 城门");
  });
});
