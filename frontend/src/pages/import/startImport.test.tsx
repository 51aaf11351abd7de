import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { ManuscriptFile } from "../../manuscript/read";
import { useAppStore } from "../../store/appStore";
import { ImportPage, type ReviewedManuscript } from "./ImportPage";
import { isPending, openManuscript, type PendingManuscript } from "./startImport";

const file = (name: string, text: string): ManuscriptFile => ({ name, arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer });

/** Every value the store's manuscript takes while `run` goes. */
async function watch(run: () => Promise<void>): Promise<unknown[]> {
  const seen: unknown[] = [];
  const stop = useAppStore.subscribe((s, before) => {
    if (s.manuscript !== before.manuscript) seen.push(s.manuscript);
  });
  try {
    await run();
  } finally {
    stop();
  }
  return seen;
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

async function mount(value: unknown) {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<ImportPage manuscript={value as ReviewedManuscript | PendingManuscript} />));
  return container;
}

describe("openManuscript", () => {
  it("shows the reading's progress, then the review with the proposed split", async () => {
    const seen = await watch(() => openManuscript(file("夜行.txt", "第一章 风起\n\u3000\u3000他走了。\n第二章 雨落\n她来了。\n")));
    const pending = seen.slice(0, -1);
    expect(pending.every(isPending)).toBe(true);
    expect((pending as PendingManuscript[]).map((p) => p.pending.step?.stage ?? null)).toEqual([null, "reading", "splitting"]);
    const review = seen.at(-1) as ReviewedManuscript;
    expect(isPending(review)).toBe(false);
    expect(review).toMatchObject({ fileName: "夜行.txt", title: "夜行", indented: 1, lines: ["第一章 风起", "他走了。", "第二章 雨落", "她来了。"] });
    expect([...review.proposal!.bounds.keys()]).toEqual([0, 2]);
  });

  it("refuses a file of the wrong kind before the window changes", async () => {
    const seen = await watch(() =>
      expect(openManuscript(file("旧稿.doc", "x"))).rejects.toBe("旧版 Word（.doc）暂时读不了，请在 Word 里“另存为” .docx 再导入"),
    );
    expect(seen).toEqual([]);
  });

  it("keeps a failure while reading on the import page", async () => {
    await openManuscript(file("空.txt", "\u3000\u3000\n"));
    const shown = useAppStore.getState().manuscript as PendingManuscript;
    expect(shown.pending).toEqual({ step: null, failure: "这个文件里没有找到文字" });
    const page = await mount(shown);
    expect(page.querySelector("[role=alert]")?.textContent).toBe("这个文件里没有找到文字");
    await act(async () => [...page.querySelectorAll("button")].find((b) => b.textContent === "返回")!.click());
    expect(useAppStore.getState().manuscript).toBeNull();
  });

  it("drops the result when the author left the progress page", async () => {
    const stop = useAppStore.subscribe((s) => {
      if (isPending(s.manuscript) && s.manuscript.pending.step?.stage === "reading") useAppStore.getState().setManuscript(null);
    });
    await openManuscript(file("夜行.txt", "第一章 风起\n他走了。\n"));
    stop();
    expect(useAppStore.getState().manuscript).toBeNull();
  });
});

describe("the import page while reading", () => {
  it.each([
    [null, "正在读取…", null],
    [{ stage: "reading", done: 512, total: 2048 }, "正在读取：25%", "512"],
    [{ stage: "splitting", lines: 62000 }, "正在分章：6.2 万段", null],
  ] as const)("shows %j as a status line and a bar", async (step, text, value) => {
    const page = await mount({ fileName: "长河.txt", bytes: new Uint8Array(0), pending: { step, failure: null } });
    expect(page.querySelector("[role=status]")?.textContent).toBe(text);
    expect(page.querySelector("progress")?.getAttribute("value")).toBe(value);
    expect(page.querySelector("h1")?.textContent).toBe("长河.txt");
  });
});
