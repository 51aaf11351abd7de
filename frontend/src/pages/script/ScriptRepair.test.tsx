import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { QualityReminder } from "../../bridge/wireScriptPage";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { s } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab, typeInto } from "../../test/tabPage";
import { episodeRows, openForDialogs, REMINDERS, scriptHandlers, type EpisodeRow } from "./scriptPageFixture";
import { ScriptPage } from "./ScriptPage";

let rows: EpisodeRow[];
let ipc: FakeIpc;
let page: HTMLElement;

beforeEach(() => {
  rows = episodeRows();
  openForDialogs();
});
afterEach(hideTab);

const reminder = (message: string, block: number | null): QualityReminder => ({ ...REMINDERS[0], key: "script_quality:11:00000000000000d1", block, message });
const lines = () => [...page.querySelectorAll<HTMLInputElement>(".script-line input")].map((i) => i.value);
const saved = () => ({ content: rows[0].content, scriptLines: rows[0].scriptLines });

/** Episode 1 holding `content`, one reminder in the panel, and its 修正 pressed and saved. */
async function repair(content: string, scriptLines: unknown[], r: QualityReminder) {
  rows[0] = { ...rows[0], content, scriptLines };
  ipc = installFakeIpc({ ...scriptHandlers(rows), script_quality: () => [r] });
  page = await showInTab({ view: "write", draftScope: 2 }, (p, tabId) => <ScriptPage page={p} tabId={tabId} />);
  await clickSettled([...page.querySelectorAll("button")].find((b) => b.textContent === "质检 1 处提醒 · 查看"));
  await clickSettled([...page.querySelectorAll("button")].find((b) => b.textContent === "修正"));
  await act(() => s().flushPending());
}

async function undo() {
  const toast = s().toast!;
  expect(toast.action?.label).toBe("撤销");
  await act(async () => {
    toast.action!.run();
    await settle(10);
  });
  await act(() => s().flushPending());
}

const HEAD = { k: "h", sid: "scene-1", cs: ["林照"] };

describe("修正 of a quality reminder", () => {
  it.each([
    [
      "一个动作行有多个画面",
      0,
      "客栈 夜\n林照推门。窗外下雨。\n林照：有人吗",
      [HEAD, { k: "a", src: [0, 4] }, "s"],
      "客栈 夜\n林照推门。\n窗外下雨。\n林照：有人吗",
    ],
    ["闪回尚未闭合", null, "客栈 夜\n[闪回]：石阶\n林照登山。", [HEAD, "f", "a"], "客栈 夜\n[闪回]：石阶\n林照登山。\n[切回]："],
    ["设想画面尚未切回当下", null, "客栈 夜\n[闪出]：林照成了掌门\n林照：有人吗", [HEAD, "f", "s"], "客栈 夜\n[闪出]：林照成了掌门\n林照：有人吗\n[切回]："],
    ["已合并的人物名「小林」，建议使用「林照」", 1, "客栈 夜\n林照推门。\n小林（低声）：有人吗", [HEAD, "a", "s"], "客栈 夜\n林照推门。\n林照（低声）：有人吗"],
  ] as [string, number | null, string, unknown[], string][])(
    "%s: repaired in one save, and 撤销 restores every line in one step",
    async (message, block, before, records, after) => {
      await repair(before, records, reminder(message, block));
      expect(saved().content).toBe(after);
      expect(saved().scriptLines).toHaveLength(after.split("\n").length);
      expect(lines()).toEqual(after.split("\n"));
      expect(s().toast?.text).toBe("已修正：" + message);
      const saves = ipc.calls.filter((c) => c.cmd === "save_chapter").length;

      await undo();
      expect(saved()).toEqual({ content: before, scriptLines: records });
      expect(lines()).toEqual(before.split("\n"));
      expect(ipc.calls.filter((c) => c.cmd === "save_chapter").length).toBe(saves + 1);
    },
  );

  it("撤销 after a later edit keeps that edit and says the repair stays", async () => {
    await repair("客栈 夜\n林照推门。窗外下雨。", [HEAD, "a"], reminder("一个动作行有多个画面", 0));
    const toast = s().toast!;
    await typeInto(page.querySelectorAll<HTMLInputElement>(".script-line input")[2], "窗外下雪。");
    await act(async () => toast.action!.run());
    await act(() => s().flushPending());
    expect(saved().content).toBe("客栈 夜\n林照推门。\n窗外下雪。");
    expect(s().toast?.text).toBe("修正之后本集又有改动，这次修正没有撤销");
  });

  it("a line edited since the reminder was read is left alone, and the author told so", async () => {
    await repair("客栈 夜\n林照推门。", [HEAD, "a"], reminder("一个动作行有多个画面", 0));
    expect(ipc.commands()).not.toContain("save_chapter");
    expect(s().toast?.text).toBe("这一处已经改过，没有要修正的了");
  });
});
