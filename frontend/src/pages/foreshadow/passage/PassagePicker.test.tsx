import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { SourceInput } from "../../../bridge/wireForeshadow";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { BEFORE_MOVED, PassagePicker, type PassagePickerProps } from "./PassagePicker";

const bookPath = "/w/回声.dirad";
const texts: Record<number, string> = {
  1: "第一行。\r\n第二行有铜铃。\r\n第三行。",
  2: "  \r\n ",
  3: "雨停了。他推开门，看见那只铜铃。",
};
const chapters = [
  { id: 1, title: "第1章 夜雨" },
  { id: 2, title: "第2章" },
  { id: 3, title: "归来" },
];

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;
let picks: (SourceInput | null)[];

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  ipc = installFakeIpc({
    get_chapter: (a) => {
      const id = a.chapterId as number;
      if (!(id in texts)) throw "章节不存在";
      return { id, draftId: 1, title: "", content: texts[id], contentHash: "h", wordCount: 1, changeStatus: "clean" };
    },
  });
  picks = [];
  ({ container, root } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
  root = null;
});

async function mount(props: Partial<PassagePickerProps> = {}) {
  let picked: SourceInput | null = null;
  const render = () =>
    root!.render(
      <PassagePicker
        bookPath={bookPath}
        chapters={chapters}
        firstChapterId={1}
        chapterLabel="揭示所在章"
        unit="章"
        saving={false}
        picked={picked}
        onPick={(p) => {
          picks.push(p);
          picked = p;
          render();
        }}
        {...props}
      />,
    );
  await act(async () => {
    render();
    await settle();
  });
}

const text = () => container.querySelector<HTMLTextAreaElement>("textarea");
const select = async (start: number, end: number) =>
  act(async () => {
    const area = text()!;
    area.focus();
    area.setSelectionRange(start, end);
    area.dispatchEvent(new KeyboardEvent("keyup", { bubbles: true, key: "Shift" }));
    await settle();
  });
const chooseChapter = async (id: number) =>
  act(async () => {
    const choice = container.querySelector("select")!;
    choice.value = String(id);
    choice.dispatchEvent(new Event("change", { bubbles: true }));
    await settle();
  });

describe("PassagePicker", () => {
  it("shows a CRLF chapter normalised and maps a selection back to stored offsets", async () => {
    await mount();
    const options = [...container.querySelectorAll("option")].map((o) => o.textContent);
    expect(options).toEqual(["第 1 章 · 第1章 夜雨", "第 2 章", "第 3 章 · 归来"]);
    expect(text()!.value).toBe("第一行。\n第二行有铜铃。\n第三行。");
    expect(text()!.readOnly).toBe(true);
    expect(text()!.getAttribute("aria-label")).toBe("章节原文");
    // "铜铃" starts at 9 in the shown text and at 10 in the stored one.
    await select(9, 11);
    expect(picks.at(-1)).toEqual({ chapterId: 1, start: 10, quote: "铜铃" });
    expect(container.querySelector(".passage-picker-quote")?.textContent).toBe("铜铃");
    // Across a line break the quote keeps the stored "\r\n".
    await select(3, 6);
    expect(picks.at(-1)).toEqual({ chapterId: 1, start: 3, quote: "。\r\n第" });
    // Blanks pick nothing.
    await select(4, 5);
    expect(picks.at(-1)).toBeNull();
    await select(0, 2);
    await chooseChapter(3);
    expect(picks.at(-1)).toBeNull();
    expect(text()!.value).toBe(texts[3]);
  });

  it("cuts the text where the before passage starts and refuses one that moved", async () => {
    await mount({ firstChapterId: 3, before: { chapterId: 3, start: 4, quote: "他推开门" } });
    expect(text()!.value).toBe("雨停了。");
    expect(container.querySelector("option[value='3']")!.textContent).toBe("第 3 章 · 归来（情节之前）");
    texts[3] = "雨还在下。他推开门。";
    await act(async () => root!.unmount());
    root = createRoot(container);
    await mount({ firstChapterId: 3, before: { chapterId: 3, start: 4, quote: "他推开门" } });
    expect(container.querySelector("[role=alert]")?.textContent).toBe(BEFORE_MOVED);
    expect(text()).toBeNull();
    texts[3] = "雨停了。他推开门，看见那只铜铃。";
    await act(async () => {
      [...container.querySelectorAll("button")].find((b) => b.textContent === "重新读取原文")!.click();
      await settle();
    });
    expect(text()!.value).toBe("雨停了。");
    await mount({ firstChapterId: 3, before: { chapterId: 3, start: 0, quote: "雨停了。" } });
    expect(container.textContent).toContain("这一章前面没有可选正文，可以换一章看看。");
  });

  it.each([
    ["an empty chapter", 2, "此集暂无正文，可以选择其他剧集。"],
    ["a failed read", 9, "章节不存在"],
  ])("says so for %s", async (_name, id, said) => {
    await mount({ chapters: [...chapters, { id: 9, title: "丢失" }], firstChapterId: id, unit: "集" });
    expect(container.textContent).toContain(said);
    expect(text()).toBeNull();
    expect(ipc.commands().filter((c) => c === "get_chapter")).toHaveLength(1);
  });
});
