import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { VidozodEntry } from "../agent/types";
import { PanelEntry } from "./PanelEntry";

function shown(entry: VidozodEntry, canUndo = true): HTMLElement {
  const host = document.createElement("ul");
  host.innerHTML = renderToStaticMarkup(<PanelEntry entry={entry} canUndo={canUndo} onUndo={() => {}} />);
  return host.firstElementChild as HTMLElement;
}

const action = (fields: Partial<VidozodEntry>): VidozodEntry => ({
  id: 1,
  turn: 1,
  kind: "action",
  text: "改了章名",
  risk: "write",
  outcome: "done",
  ...fields,
});
const icon = (li: HTMLElement) => li.querySelector(".vidozod-action-icon")?.textContent;
const button = (li: HTMLElement) => li.querySelector("button");

describe("an entry of the record", () => {
  it.each([
    [{ id: 1, turn: 1, kind: "notice", text: "已开始新对话" } as VidozodEntry, "已开始新对话"],
    [{ id: 1, turn: 1, kind: "user", text: "列出所有人物" } as VidozodEntry, "你：列出所有人物"],
    [{ id: 1, turn: 1, kind: "assistant", text: "有三位" } as VidozodEntry, "vu：有三位"],
  ])("%o reads %s", (entry, text) => {
    expect(shown(entry).textContent).toBe(text);
  });

  it.each([
    [action({ outcome: "error", risk: "read" }), "!"],
    [action({ risk: "read" }), "·"],
    [action({ risk: "nav" }), "↗"],
    [action({ risk: "write" }), "✓"],
    [action({ risk: "confirm" }), "✓"],
  ])("an action %o has the icon %s", (entry, mark) => {
    const li = shown(entry);
    expect(icon(li)).toBe(mark);
    expect(li.dataset).toMatchObject({ risk: entry.risk, outcome: entry.outcome });
  });

  it.each([
    ["undone", "已撤销"],
    ["expired", "撤销已失效"],
  ] as const)("an action %s is marked %s", (outcome, mark) => {
    expect(shown(action({ outcome })).querySelector(".vidozod-mark")?.textContent).toBe(mark);
  });

  it("offers its own undo only while reversible, and only while the agent is idle", () => {
    expect(button(shown(action({})))).toBeNull();
    expect(button(shown(action({ reversible: true })))).toMatchObject({ textContent: "撤销这步", disabled: false });
    expect(button(shown(action({ reversible: true }), false))?.disabled).toBe(true);
  });

  it("folds its changes past the third under their count, and shows a read's preview", () => {
    const li = shown(action({ details: ["一", "二", "三", "四", "五"] }));
    expect(li.querySelector("details > summary")?.textContent).toBe("查看改动");
    const lists = li.querySelectorAll(".vidozod-changes ul");
    expect([...lists[0].children].map((c) => c.textContent)).toEqual(["一", "二", "三"]);
    expect(li.querySelector(".vidozod-changes details summary")?.textContent).toBe("其余 2 项");
    expect([...lists[1].children].map((c) => c.textContent)).toEqual(["四", "五"]);
    expect(shown(action({ details: ["一", "二", "三"] })).querySelector(".vidozod-changes details")).toBeNull();

    const read = shown(action({ risk: "read", preview: '{"摘要":"读到了"}' }));
    expect(read.querySelector("summary")?.textContent).toBe("查看发送的资料");
    // The pieces with their lengths first; the record itself behind 原始记录.
    expect(read.querySelector("th")?.textContent).toBe("摘要");
    expect(read.querySelector("td")?.textContent).toBe("3 字");
    expect(read.querySelector(".continue-sent-raw summary")?.textContent).toBe("原始记录");
    expect(read.querySelector(".continue-sent-raw pre")?.textContent).toBe('{\n  "摘要": "读到了"\n}');
    expect(shown(action({ risk: "write", preview: "不显示" })).querySelector("pre")).toBeNull();
  });
});
