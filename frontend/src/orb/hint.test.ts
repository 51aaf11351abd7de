import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ballLabel, createHintController, DROP_HINT, hintText, type HintState } from "./hint";

const ball: HintState = { mode: "compact", dragOver: false, focusRing: false, pressed: false, inboxCount: 3 };
const hover = { ...ball, mode: "hover" };
const HOVER_TEXT = "单击随手记 · 右键菜单\n拖动贴边 · 收件箱 3 条";

function controller(fail = false) {
  const sent: (string | null)[] = [];
  const c = createHintController((text) => {
    sent.push(text);
    return fail ? Promise.reject("灵感球不能调用此命令。") : Promise.resolve(null);
  });
  return { c, sent };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("hint texts", () => {
  it.each([
    [false, 0, "单击随手记 · 右键菜单\n拖动贴边 · 收件箱 0 条"],
    [false, 12, "单击随手记 · 右键菜单\n拖动贴边 · 收件箱 12 条"],
    [true, 12, DROP_HINT],
  ])("dragging %s with %d waiting", (drag, count, text) => {
    expect(hintText(drag, count)).toBe(text);
  });
  it("names the ball with its inbox only while something waits", () => {
    expect(ballLabel(0)).toBe("灵感球，随手记");
    expect(ballLabel(4)).toBe("灵感球，随手记，收件箱 4 条");
  });
});

describe("hint controller", () => {
  it("shows the hint after 380 ms of hovering", () => {
    const { c, sent } = controller();
    c.update(hover);
    vi.advanceTimersByTime(379);
    expect(sent).toEqual([null]);
    vi.advanceTimersByTime(1);
    expect(sent).toEqual([null, HOVER_TEXT]);
  });

  it("shows none when the pointer leaves before then", () => {
    const { c, sent } = controller();
    c.update(hover);
    vi.advanceTimersByTime(200);
    c.update(ball);
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([null, null]);
  });

  it.each([
    ["the keyboard focus", { ...ball, focusRing: true }, HOVER_TEXT],
    ["a drag over the page", { ...ball, dragOver: true }, DROP_HINT],
  ])("shows it at once for %s", (_name, state, text) => {
    const { c, sent } = controller();
    c.update(state);
    expect(sent).toEqual([null, text]);
  });

  it("shows nothing while a panel is open or the ball is held", () => {
    const { c, sent } = controller();
    c.update({ ...hover, mode: "menu", focusRing: true });
    c.update({ ...hover, pressed: true });
    vi.advanceTimersByTime(1000);
    expect(sent.filter((t) => t !== null)).toEqual([]);
  });

  it("takes the hint down and shows the new text when the count changes", () => {
    const { c, sent } = controller();
    c.update(hover);
    vi.advanceTimersByTime(380);
    c.update({ ...hover, inboxCount: 4 });
    expect(sent).toEqual([null, HOVER_TEXT, null]);
    vi.advanceTimersByTime(380);
    expect(sent.at(-1)).toBe("单击随手记 · 右键菜单\n拖动贴边 · 收件箱 4 条");
    c.update({ ...hover, inboxCount: 4 }); // nothing changed: nothing sent
    expect(sent).toHaveLength(4);
  });

  it("removes it on a press and when the page goes, ignoring failures", async () => {
    const { c, sent } = controller(true);
    c.update(hover);
    vi.advanceTimersByTime(100);
    c.press();
    vi.advanceTimersByTime(1000);
    c.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([null, null, null]);
  });
});
