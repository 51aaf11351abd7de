import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../store/appStore";
import { settle } from "../../test/fakeIpc";
import { createMainCloser } from "../../app/mainClose";
import { openFinishDialog } from "./openFinish";
import { BOOK, mountHome, pageNow, summaryOf, typeInto, type Mounted } from "./homeTestKit";

let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

const week = (weekdays: number[], weekday: number, note = "") => ({
  today: weekdays[weekday],
  week: weekdays.reduce((a, b) => a + b, 0),
  streak: 3,
  weekdays,
  weekday,
  note,
});

const dialog = () => document.querySelector(".finish-dialog") as HTMLElement | null;
const field = () => dialog()!.querySelector("input") as HTMLInputElement;
const saves = () => mounted!.ipc.calls.filter((c) => c.cmd === "save_tomorrow_note").map((c) => c.args.text);

async function open(handlers: Record<string, (args: Record<string, unknown>) => unknown>, view = "home") {
  mounted = await mountHome({ home_summary: () => summaryOf({ written: 1 }), ...handlers }, { view });
  await act(async () => {
    await openFinishDialog();
    await settle(30);
  });
}

describe("the finishing dialog", () => {
  it("draws the week, marks today and closes on Escape without saving an untouched note", async () => {
    await open({ writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 6, "昨天的话") });
    const days = [...dialog()!.querySelectorAll("li")];
    expect(days.map((d) => d.textContent)).toEqual(["周一—", "周二—", "周三—", "周四—", "周五—", "周六—", "周日—"]);
    expect(days.map((d) => (d.querySelector(".finish-bar span") as HTMLElement).style.width)).toEqual(Array(7).fill("0%"));
    expect(days.map((d) => d.getAttribute("aria-current"))).toEqual([null, null, null, null, null, null, "date"]);
    expect(field().value).toBe("昨天的话");
    expect(document.activeElement).toBe(field());
    // From the home page there is nothing to go back to.
    expect(mounted!.button("再写一会儿")).toBeUndefined();
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      await settle(20);
    });
    expect(dialog()).toBeNull();
    expect(saves()).toEqual([]);
  });

  it("does not open when the pending edits cannot be saved first", async () => {
    mounted = await mountHome({ home_summary: () => summaryOf({ written: 1 }), writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0) });
    useAppStore.getState().setFlushPending(() => Promise.reject("这一章没能保存"));
    await act(async () => {
      await openFinishDialog();
      await settle(20);
    });
    expect(dialog()).toBeNull();
    expect(useAppStore.getState().toast?.text).toBe("这一章没能保存");
    expect(mounted.ipc.commands()).not.toContain("writing_summary");
  });

  it("saves a changed note when the author presses outside the dialog", async () => {
    await open({ writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0), save_tomorrow_note: (a) => a.text });
    await typeInto(field(), "明天见");
    await act(async () => {
      dialog()!.parentElement!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      await settle(30);
    });
    expect(saves()).toEqual(["明天见"]);
    expect(dialog()).toBeNull();
  });

  it("sizes bars against the best day and formats the figures", async () => {
    await open({ writing_summary: () => week([1200, 2400, 0, 600, 0, 0, 0], 3) });
    expect(dialog()!.textContent).toContain("今天写了600字");
    expect(dialog()!.textContent).toContain("本周 4,200 字");
    expect(dialog()!.textContent).toContain("连续写了 3 天");
    const widths = [...dialog()!.querySelectorAll(".finish-bar span")].map((s) => (s as HTMLElement).style.width);
    expect(widths.slice(0, 4)).toEqual(["50%", "100%", "0%", "25%"]);
  });

  it("stores the note on 回首页 and the home page shows the trimmed note at once", async () => {
    await open({ writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0), save_tomorrow_note: (a) => (a.text as string).trim() });
    await typeInto(field(), "  明天写码头那场  ");
    await mounted!.click("回首页");
    expect(saves()).toEqual(["  明天写码头那场  "]);
    expect(dialog()).toBeNull();
    expect(useAppStore.getState().homeNote).toBe("明天写码头那场");
    expect(document.querySelector(".home-note")!.textContent).toBe("上次留的话明天写码头那场");
  });

  it("keeps the dialog open with the failure when the note cannot be saved", async () => {
    await open({ writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0), save_tomorrow_note: () => Promise.reject("读写书籍文件时出错：database is locked") });
    await typeInto(field(), "明天");
    await mounted!.click("回首页");
    expect(dialog()!.textContent).toContain("读写书籍文件时出错：database is locked");
    expect(useAppStore.getState().homeNote).toBeNull();
    expect(mounted!.button("回首页")!.disabled).toBe(false);
  });

  it("does not put a note into another book's home page", async () => {
    await open({
      writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0),
      // Another book is opened while the save is on its way.
      save_tomorrow_note: () => {
        useAppStore.getState().setBook({ ...BOOK, path: "/books/别的.dirad" });
        return "明天";
      },
    });
    await typeInto(field(), "明天");
    await mounted!.click("回首页");
    expect(saves()).toEqual(["明天"]);
    expect(useAppStore.getState().homeNote).toBeNull();
  });

  it("shows a failed read with 重试, and reads again", async () => {
    let fail = true;
    await open({ writing_summary: () => (fail ? Promise.reject(new Error("作品缺少识别信息")) : week([5, 0, 0, 0, 0, 0, 0], 0)) });
    expect(dialog()!.textContent).toContain("作品缺少识别信息");
    fail = false;
    await mounted!.click("重试");
    expect(dialog()!.textContent).toContain("今天写了5字");
  });

  it("on the write page offers 再写一会儿, and 回首页 goes home", async () => {
    await open({ writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0) }, "write");
    expect(mounted!.button("再写一会儿")).toBeDefined();
    await mounted!.click("回首页");
    expect(pageNow()?.view).toBe("home");
    expect(dialog()).toBeNull();
  });

  it("quits after saving what is pending, and stays with the text when the window refuses", async () => {
    const order: string[] = [];
    let refuse = true;
    await open({
      writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0),
      save_tomorrow_note: (a) => {
        order.push("note");
        return a.text;
      },
      close_main_window: (a) => {
        order.push(`close ${a.quit}`);
        return refuse ? Promise.reject("窗口关不掉") : null;
      },
    });
    await typeInto(field(), "收尾");
    await mounted!.click("关掉软件");
    expect(order).toEqual(["note", "close true"]);
    expect(dialog()!.textContent).toContain("窗口关不掉");
    expect(useAppStore.getState().bookChanging).toBe(false);
    refuse = false;
    await mounted!.click("关掉软件");
    // The note is stored already: only the window is asked again.
    expect(order).toEqual(["note", "close true", "close true"]);
    expect(useAppStore.getState().bookChanging).toBe(true);
  });

  it.each([
    ["saves the typed note before the window closes", true, ["note", "close false"]],
    ["keeps the window open when the note cannot be saved", false, ["note"]],
  ])("%s", async (_name, saves, expected) => {
    const order: string[] = [];
    await open({
      writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0),
      orb_pending_close: () => false,
      save_tomorrow_note: (a) => {
        order.push("note");
        return saves ? a.text : Promise.reject("读写书籍文件时出错：disk full");
      },
      close_main_window: (a) => void order.push(`close ${a.quit}`),
    });
    await typeInto(field(), "明天");
    await act(async () => {
      await createMainCloser()();
      await settle(20);
    });
    expect(order).toEqual(expected);
    if (!saves) expect(useAppStore.getState().toast?.text).toBe("读写书籍文件时出错：disk full");
  });

  it("puts the window's own flush back when it closes", async () => {
    const before = useAppStore.getState().flushPending;
    await open({ writing_summary: () => week([0, 0, 0, 0, 0, 0, 0], 0) });
    expect(useAppStore.getState().flushPending).not.toBe(before);
    await mounted!.click("回首页");
    expect(useAppStore.getState().flushPending).toBe(before);
  });
});
