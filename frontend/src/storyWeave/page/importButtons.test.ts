import { describe, expect, it } from "vitest";
import { BOOK, mountFrame, SESSION } from "../test/frameFixture";
import { mountImportButtons } from "./importButtons";

const SCRIPT = { unit: { name: "集" }, script: { supplementIds: ["fact-e1", "fact-novel"], sourceRanges: {}, episodes: [], anchors: [] } };

function mounted(over: Record<string, unknown> = {}) {
  const m = mountFrame();
  mountImportButtons(m.page);
  m.init(over);
  const button = (id: string) => document.getElementById(id) as HTMLButtonElement;
  const asked = () => m.sent.filter((s) => s.type === "story-weave:import-arcs").map(({ mode, anchor }) => (anchor ? [mode, typeof anchor] : [mode ?? null]));
  const fromHost = (data: Record<string, unknown>) => m.fromHost({ bookId: BOOK, sessionId: SESSION, ...data });
  return { m, button, asked, fromHost };
}

describe("the toolbar's import buttons", () => {
  it("asks for the arc import in a novel weave", () => {
    const { button, asked } = mounted();
    const arcs = button("weave-import");
    expect([arcs.hidden, arcs.textContent, arcs.dataset.paid, button("weave-supplement").hidden]).toEqual([false, "从正文篇章导入", undefined, true]);
    arcs.click();
    expect(asked()).toEqual([[null]]);
  });

  it("offers the paid AI import and the untold candidates in a screenplay weave", () => {
    const { button, asked, fromHost, m } = mounted(SCRIPT);
    const ai = button("weave-import");
    const supplement = button("weave-supplement");
    expect([ai.textContent, ai.dataset.paid, supplement.textContent, supplement.hidden]).toEqual(["用 AI 从剧本整理事件", "script", "从小说补排（1）", false]);
    ai.click();
    supplement.click();
    expect(asked()).toEqual([["ai", "object"], ["dirad"]]);

    fromHost({ type: "story-weave:plan-config", enabled: false });
    expect(ai.hidden).toBe(true);
    fromHost({ type: "story-weave:plan-config", enabled: true });
    expect(ai.hidden).toBe(false);

    // A list computed for an older version is dropped; the current one replaces it.
    fromHost({ type: "story-weave:supplement", clientVersion: m.shell.clientVersion - 1, eventIds: [] });
    expect(supplement.hidden).toBe(false);
    fromHost({ type: "story-weave:supplement", clientVersion: m.shell.clientVersion, eventIds: ["fact-e1"] });
    expect(supplement.hidden).toBe(true);
  });
});
