import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Manuscript } from "../../manuscript/read";
import { useAppStore } from "../../store/appStore";
import { installFakeIpc, settle } from "../../test/fakeIpc";
import { renderedUntil } from "../../test/until";
import { formatCount, ImportPage } from "./ImportPage";

let root: Root | null = null;
let container: HTMLElement;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

function manuscript(lines: string[], over: Partial<Manuscript> = {}): Manuscript {
  return {
    fileName: "长夜.txt",
    title: "长夜",
    bytes: new TextEncoder().encode(lines.join("\n")),
    format: "txt",
    encoding: "utf-8",
    unreadable: 0,
    lines,
    headingHints: [],
    indented: 0,
    ...over,
  };
}

async function mount(m: Manuscript) {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<ImportPage manuscript={m} />));
}

const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent === text);
async function click(el: Element | undefined) {
  await act(async () => {
    (el as HTMLElement).click();
    await settle(20);
  });
}

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [9999, "9,999"],
    [10000, "1.0 万"],
    [12345, "1.2 万"],
  ])("%d → %s", (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
  it.each([
    [9999, "字", "9,999 字"],
    [3254000, "字", "325.4 万字"],
    [12000, "章", "1.2 万章"],
  ])("%d %s → %s", (n, unit, text) => {
    expect(formatCount(n, unit)).toBe(text);
  });
});

describe("the import review", () => {
  const lines = ["第1章 起", "甲乙丙", "第2章 承", "丁戊", "第4章 合", "己"];

  it("sums up the split, points at the doubtful piece and undoes a skip", async () => {
    await mount(manuscript(lines, { unreadable: 3 }));
    expect(container.querySelector("[data-tour-id='import.summary']")?.textContent).toBe("找到 3 章，共 6 字");
    expect(container.textContent).toContain("有 1 处可能分错了，");
    expect(container.textContent).toContain("有 3 个字认不出来，换一种编码试试：");
    // The piece with an issue is selected first.
    expect(container.querySelector<HTMLInputElement>(".import-piece-detail input")?.value).toBe("第4章 合");
    await click(button("不导入这一章"));
    expect(container.querySelector("[data-tour-id='import.summary']")?.textContent).toBe("找到 2 章，共 5 字");
    expect(container.textContent).toContain("分章看起来没问题");
    await click(button("撤销"));
    expect(container.querySelector("[data-tour-id='import.summary']")?.textContent).toBe("找到 3 章，共 6 字");
    expect(button("撤销")).toBeUndefined();
  });

  it("says in one line that removed paragraph indents come back from the editor", async () => {
    await mount(manuscript(lines));
    expect(container.textContent).not.toContain("段首缩进");
    act(() => root?.unmount());
    await mount(manuscript(lines, { indented: 12 }));
    expect(container.querySelector(".import-note")?.textContent).toBe("12 段的段首缩进已去掉，编辑器会自动缩进两格");
  });

  it("shows the first rows of a long split at once and the rest right after", async () => {
    // The later batches wait on timers; holding the timers keeps a slow machine
    // from drawing them all before the first look.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const long = Array.from({ length: 400 }, (_, i) => [`第${i + 1}章`, "正文。"]).flat();
      await mount(manuscript(long));
      const first = container.querySelectorAll(".import-piece").length;
      expect(first).toBeGreaterThan(20);
      expect(first).toBeLessThan(400);
      for (let i = 0; i < 50 && container.querySelectorAll(".import-piece").length < 400; i++) {
        await act(async () => {
          vi.runOnlyPendingTimers();
        });
      }
      const titles = [...container.querySelectorAll(".import-piece-title")].map((e) => e.textContent);
      expect(titles).toEqual(Array.from({ length: 400 }, (_, i) => `第${i + 1}章`));
    } finally {
      vi.useRealTimers();
    }
  });

  it("draws a long chapter's first lines at once, the rest of its page right after, and the next page on demand", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const body = Array.from({ length: 450 }, (_, i) => `第${i + 1}段，没有完。`);
      await mount(manuscript(["第1章 长", ...body]));
      const drawn = () => container.querySelectorAll(".import-line").length;
      const first = drawn();
      expect(first).toBeGreaterThan(0);
      expect(first).toBeLessThan(300);
      const settleTimers = async () => {
        for (let i = 0; i < 50; i++) await act(async () => void vi.runOnlyPendingTimers());
      };
      await settleTimers();
      expect(drawn()).toBe(300);
      await click(button("显示后面的 150 段（还有 150 段）"));
      await settleTimers();
      expect([...container.querySelectorAll(".import-line > span")].map((e) => e.textContent)).toEqual(body);
    } finally {
      vi.useRealTimers();
    }
  });

  it("moves the selection mark from row to row across the list, one row marked at a time", async () => {
    const long = Array.from({ length: 120 }, (_, i) => [`第${i + 1}章`, "正文。"]).flat();
    await mount(manuscript(long));
    // The later rows come in batches after the first screenful.
    await renderedUntil(() => expect(container.querySelectorAll(".import-piece")).toHaveLength(120));
    const marked = () => [...container.querySelectorAll(".import-piece-selected .import-piece-title")].map((e) => e.textContent);
    expect(marked()).toEqual(["第1章"]);
    for (const title of ["第81章", "第2章", "第120章"]) {
      await click([...container.querySelectorAll(".import-piece")].find((b) => b.querySelector(".import-piece-title")?.textContent === title));
      expect(marked()).toEqual([title]);
      expect(container.querySelector<HTMLInputElement>(".import-piece-detail input")?.value).toBe(title);
    }
  });

  it("refuses to import when every piece is skipped, and sends nothing", async () => {
    const ipc = installFakeIpc();
    await mount(manuscript(["只有一段。"]));
    await click(button("不导入这一章"));
    await click(button("导入，开始写"));
    expect(container.querySelector("[role=alert]")?.textContent).toBe("所有章节都设成了“不导入”，至少留一章");
    expect(ipc.calls).toEqual([]);
  });

  it("keeps the page as it was when the save dialog is cancelled, and imports otherwise", async () => {
    const answers: (string | null)[] = [null, "/w/长夜"];
    const ipc = installFakeIpc({
      "plugin:dialog|save": () => answers.shift() ?? null,
      import_book: () => ({ path: "/w/长夜.dirad", title: "长夜", draftId: 1, chapterCount: 3, wordCount: 12345 }),
    });
    useAppStore.getState().setManuscript({});
    await mount(manuscript(lines));
    await click(button("导入，开始写"));
    expect(button("导入，开始写")?.disabled).toBe(false);
    expect(ipc.commands()).toEqual(["plugin:dialog|save"]);
    await click(button("导入，开始写"));
    expect(ipc.calls.at(-1)).toEqual({
      cmd: "import_book",
      args: {
        path: "/w/长夜.dirad",
        title: "长夜",
        volumes: [
          {
            title: "正文",
            chapters: [
              { title: "第1章 起", content: "甲乙丙" },
              { title: "第2章 承", content: "丁戊" },
              { title: "第4章 合", content: "己" },
            ],
          },
        ],
      },
    });
    const s = useAppStore.getState();
    expect(s.manuscript).toBeNull();
    expect(s.book?.path).toBe("/w/长夜.dirad");
    expect(s.toast?.text).toBe("已导入 3 章，共 1.2 万字");
  });

  it("splits at a paragraph and selects the new piece", async () => {
    await mount(manuscript(["第1章 起", "短句", "长一点的一句话。"]));
    await click(button("设为章节名"));
    expect(container.querySelector<HTMLInputElement>(".import-piece-detail input")?.value).toBe("短句");
    expect([...container.querySelectorAll(".import-piece-title")].map((e) => e.textContent)).toEqual(["第1章 起", "短句"]);
  });
});
