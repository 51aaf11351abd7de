import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountFrame } from "../test/frameFixture";
import { mountWorld, setWorldControl } from "./index";
import { minuteOfDate } from "./time";
import { stepDate, stepField, stepTime } from "./wheel";

const DAY = 1440;

// Publications and typed-text timers (180 ms) run after a step: on a fake
// clock, run out before the page goes.
beforeEach(() => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => vi.runAllTimersAsync());
const at = (y: number, m: number, d: number) => minuteOfDate(y, m, d);

function page() {
  const frame = mountFrame();
  mountWorld(frame.page);
  const e = at(2024, 3, 1);
  frame.init({
    state: {
      version: 1,
      tracks: [
        { id: "t1", title: "主线", color: 0, hidden: false },
        { id: "t2", title: "暗线", color: 1, hidden: false },
      ],
      facts: [
        {
          id: "lone",
          title: "独行",
          track: "t1",
          start: e,
          end: e + 2 * DAY,
          startClock: false,
          endClock: false,
          note: "见〔灵感图 #12〕与〔灵感图 #12〕",
          beats: [],
        },
        { id: "ev", title: "会面", track: "t2", start: e, end: e + 10 * DAY, startClock: false, endClock: false, note: "", beats: [] },
        { id: "s1", parentId: "ev", title: "抵达", track: "t2", start: e, end: e + 4 * DAY, startClock: false, endClock: false, note: "", beats: [] },
        {
          id: "s2",
          parentId: "ev",
          title: "离去",
          track: "t2",
          start: e + 6 * DAY,
          end: e + 10 * DAY,
          startClock: false,
          endClock: false,
          note: "",
          beats: [],
        },
      ],
      parts: [],
    },
  });
  const panel = document.getElementById("weave-inspector")!;
  const field = (name: string) => panel.querySelector<HTMLInputElement>(`[data-time-field="${name}"]`)!;
  const select = (id: string) => frame.page.select({ scope: "world", type: "fact", ids: [id], primary: id });
  return { frame, model: frame.page.model, panel, field, select };
}

const change = (input: HTMLInputElement, value: string) => {
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  input.dispatchEvent(new Event("change", { bubbles: true }));
};

describe("event inspector", () => {
  it("shows an event's days, its coverage and one button per distinct picture", () => {
    const { panel, field, select } = page();
    select("lone");
    expect(panel.hidden).toBe(false);
    expect(panel.querySelector("h3")!.textContent).toBe("事件详情");
    expect(panel.textContent).toContain("2024-03-01 至 2024-03-02 · 2 天");
    expect(panel.textContent).toContain("呈现状态：未呈现");
    expect([field("startDate").value, field("startTime").value, field("endDate").value, field("endTime").value]).toEqual(["2024-03-01", "", "2024-03-02", ""]);
    expect([...panel.querySelectorAll("[data-picture]")].map((b) => b.textContent)).toEqual(["查看灵感图 #12"]);
  });

  it("refuses an end before the start of an event without scenes and leaves it unchanged", () => {
    const { panel, field, select, model } = page();
    select("lone");
    change(field("endDate"), "2024-02-20");
    expect(panel.querySelector("[data-world-hint]")!.textContent).toBe("结束日期或时间须在开始之后。");
    expect(field("endDate").getAttribute("aria-invalid")).toBe("true");
    expect(model.events.get("lone")!.end).toBe(at(2024, 3, 3));
  });

  it("stretches the scenes in proportion when the end date moves, and stops at the shortest span", () => {
    const { panel, field, select, model } = page();
    select("ev");
    change(field("endDate"), "2024-03-20");
    const ev = model.events.get("ev")!;
    expect(ev.end).toBe(at(2024, 3, 21));
    expect(model.events.get("s2")!.end).toBe(at(2024, 3, 21));
    expect(model.events.get("s1")!.end).toBe(at(2024, 3, 9));
    expect(panel.querySelector("[data-world-hint]")!.textContent).toMatch(/^已按比例拉长 2 个子事件（10 天 → 20 天）· /);
    change(field("endDate"), "2024-03-01");
    expect(model.events.get("ev")!.end).toBe(at(2024, 3, 4));
    expect(panel.querySelector("[data-world-hint]")!.textContent).toBe("已达最短时长（3 天），保留全部子事件。");
    expect(field("endDate").value).toBe("2024-03-03");
  });

  it("shows a scene's event with its coverage and reveals it, its hidden lane shown again", () => {
    const { panel, select, model } = page();
    model.tracks[1].hidden = true;
    select("s1");
    expect(panel.querySelector("h3")!.textContent).toBe("子事件详情");
    const parent = panel.querySelector<HTMLElement>('[data-world-act="parent"]')!;
    expect(parent.textContent).toBe("会面 · 未呈现");
    parent.click();
    expect(model.tracks[1].hidden).toBe(false);
    expect(model.view.selection).toMatchObject({ type: "fact", ids: ["ev"] });
  });

  it("gives an event without scenes its own opening and ending", () => {
    const { panel, select, model } = page();
    select("lone");
    const ends = [...panel.querySelectorAll<HTMLTextAreaElement>("[data-end-field]")];
    expect(ends.map((t) => t.closest("label")!.firstChild!.textContent!.trim())).toEqual(["开头", "结尾"]);
    ends[0].value = "天未亮";
    ends[0].dispatchEvent(new Event("input", { bubbles: true }));
    expect(model.events.get("lone")!.opening).toBe("天未亮");
  });

  it("renames from the title field at once", () => {
    const { panel, select, model } = page();
    select("lone");
    const title = panel.querySelector<HTMLInputElement>('[data-world-field="title"]')!;
    title.value = "夜行";
    title.dispatchEvent(new Event("input", { bubbles: true }));
    expect(model.events.get("lone")!.title).toBe("夜行");
    expect(document.querySelector('.sw-bar[data-fact="lone"]')!.getAttribute("aria-label")).toBe("夜行");
    title.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  });

  it("lets a story line's inspector move it and show it alone", () => {
    const { frame, panel, model } = page();
    frame.page.select({ scope: "other", type: "track", ids: ["t2"], primary: "t2" });
    expect(panel.querySelector("h3")!.textContent).toBe("故事线详情");
    panel.querySelector<HTMLElement>('[data-world-act="track-up"]')!.click();
    expect(model.tracks.map((t) => t.id)).toEqual(["t2", "t1"]);
    panel.querySelector<HTMLElement>('[data-world-act="solo"]')!.click();
    expect(model.tracks.map((t) => t.hidden)).toEqual([false, true]);
    expect(panel.hidden).toBe(true);
  });
});

describe("Control-hover", () => {
  it("lists the event's scenes with the one under the pointer marked while Control is held, from the host too", () => {
    page();
    const bar = document.querySelector<HTMLElement>('.sw-bar[data-fact="ev"]')!;
    const move = () => bar.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: 0, clientY: 0, buttons: 0 }));
    move();
    expect(document.querySelector(".sw-control-hint")).toBeNull();
    setWorldControl(true);
    move();
    const hint = document.querySelector(".sw-control-hint")!;
    expect(hint.querySelector("strong")!.textContent).toBe("会面 · 2 个场景");
    expect([...hint.querySelectorAll("li")].map((li) => [li.textContent, li.classList.contains("hit")])).toEqual([
      ["会面：抵达", true],
      ["会面：离去", false],
    ]);
    expect(hint.querySelector("p")!.textContent).toBe("未呈现（0 次）");
    setWorldControl(false);
    expect(document.querySelector(".sw-control-hint")).toBeNull();
  });

  it("falls back to the lights without Control when Control goes up over a bar, and shows the hint again at once when it goes down, without a move", () => {
    page();
    const bar = document.querySelector<HTMLElement>('.sw-bar[data-fact="ev"]')!;
    const lights = () => [...document.querySelectorAll<HTMLElement>("#weave-world .hovered")].map((el) => el.dataset.scene ?? `bar:${el.dataset.fact}`).sort();
    const key = (type: string) => document.body.dispatchEvent(new KeyboardEvent(type, { key: "Control", bubbles: true }));
    bar.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: 0, clientY: 0, buttons: 0 }));
    expect(lights()).toEqual(["bar:ev", "s1"]);
    // The keys count with the focus outside the time axis.
    key("keydown");
    expect(document.querySelector(".sw-control-hint strong")!.textContent).toBe("会面 · 2 个场景");
    expect(lights()).toEqual(["s1"]);
    key("keyup");
    expect(document.querySelector(".sw-control-hint")).toBeNull();
    expect(lights()).toEqual(["bar:ev", "s1"]);
    setWorldControl(true);
    expect(document.querySelector(".sw-control-hint")).not.toBeNull();
    expect(lights()).toEqual(["s1"]);
    // A lost host focus counts as Control up; away from the bars nothing lights.
    setWorldControl(null);
    expect(lights()).toEqual(["bar:ev", "s1"]);
    document.getElementById("weave-world")!.dispatchEvent(new MouseEvent("pointerleave"));
    setWorldControl(true);
    expect(lights()).toEqual([]);
    expect(document.querySelector(".sw-control-hint")).toBeNull();
    setWorldControl(false);
  });
});

describe("event dialog", () => {
  const bar = () => document.querySelector<HTMLElement>('.sw-bar[data-fact="lone"]')!.style.getPropertyValue("--bar");
  const type = (value: string) => {
    const hex = document.querySelector<HTMLInputElement>('[data-dialog="hex"]')!;
    hex.value = value;
    hex.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const button = (name: string) => document.querySelector<HTMLButtonElement>(`[data-dialog="${name}"]`)!;

  it("refuses a colour that is not six hex digits, previews a valid one and cancels back", () => {
    const { panel, select, model } = page();
    select("lone");
    const before = bar();
    panel.querySelector<HTMLElement>('[data-world-act="dialog"]')!.click();
    type("#12345");
    expect(document.querySelector('[data-dialog="error"]')!.textContent).toBe("请输入六位颜色值，例如 #397D65。");
    expect(button("ok").disabled).toBe(true);
    type("#abcdef");
    expect(button("ok").disabled).toBe(false);
    expect(bar()).toBe("#ABCDEF");
    button("cancel").click();
    expect(bar()).toBe(before);
    expect(model.events.get("lone")!.color ?? null).toBeNull();
  });

  it("renames and recolours as one step that undo takes back", async () => {
    const { frame, panel, select, model } = page();
    select("lone");
    panel.querySelector<HTMLElement>('[data-world-act="dialog"]')!.click();
    document.querySelector<HTMLElement>('.sw-swatch[aria-label="玫红"]')!.click();
    button("title").click();
    const name = document.querySelector<HTMLInputElement>('input[aria-label="事件名称"]')!;
    name.value = "  夜奔 ";
    name.dispatchEvent(new Event("input", { bubbles: true }));
    button("ok").click();
    expect(model.events.get("lone")).toMatchObject({ title: "夜奔", color: "#A35265" });
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已更新「夜奔」。");
    expect(document.querySelector(".sw-event-dialog")).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    frame.page.applyHistoryAction("undo");
    expect(model.events.get("lone")).toMatchObject({ title: "独行" });
    expect(model.events.get("lone")!.color ?? null).toBeNull();
  });
});

describe("wheel steps", () => {
  it("steps a start date with Alt from 31 January to 29 February and on to 31 March", () => {
    expect(stepDate("2024-01-31", 1, "month", 31)).toBe("2024-02-29");
    expect(stepDate("2024-02-29", 1, "month", 31)).toBe("2024-03-31");
    expect(stepDate("2023-01-31", 1, "month", 31)).toBe("2023-02-28");
    expect(stepDate("2024-03-01", -1, "week", 1)).toBe("2024-02-23");
    expect(stepDate("0001-01-01", -1, "day", 1)).toBe("0001-01-01");
  });

  it.each([
    ["12:00", 1, 15, "12:15"],
    ["23:50", 1, 60, "23:59"],
    ["00:10", -1, 15, "00:00"],
  ])("time %s stepped %i × %i is %s", (from, steps, size, to) => {
    expect(stepTime(from, steps, size)).toBe(to);
  });

  it("adds small pixel deltas of one direction up to 40 px and starts anew after 450 ms", () => {
    const input = document.createElement("input");
    input.type = "date";
    input.value = "2024-03-10";
    const wheel = (deltaY: number, timeStamp: number) => ({ deltaY, deltaMode: 0, shiftKey: false, altKey: false, timeStamp });
    let r = stepField(input, wheel(-25, 0));
    expect(r.changed).toBe(false);
    r = stepField(input, wheel(-25, 100), r.session);
    expect([r.changed, input.value]).toEqual([true, "2024-03-11"]);
    r = stepField(input, wheel(-25, 700), r.session);
    expect([r.changed, input.value]).toEqual([false, "2024-03-11"]);
    r = stepField(input, { ...wheel(3, 800), deltaMode: 1 }, r.session);
    expect(input.value).toBe("2024-03-10");
  });
});
