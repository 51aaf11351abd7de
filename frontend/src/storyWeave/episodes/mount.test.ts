import { beforeEach, describe, expect, it } from "vitest";
import { BOOK, microtasks, mountFrame, type Mounted, SESSION } from "../test/frameFixture";
import { mountReading } from "../reading/index";
import { mountImportButtons } from "../page/importButtons";
import { mountEpisodes } from "./mount";

let m: Mounted;
const el = (id: string) => document.getElementById(id) as HTMLButtonElement;
const script = {
  episodes: [{ episodeId: 7, ordinal: 1, scenes: [{ id: "sc1", label: "渡口", place: "江边", people: ["沈舟"] }] }],
  sourceRanges: { "fact-e1": "第 1 章" },
  supplementIds: [] as string[],
};

beforeEach(() => {
  m = mountFrame();
  mountReading(m.page);
  // The toolbar's import buttons are the page's; the episode view words the rest.
  mountImportButtons(m.page);
  mountEpisodes(m.page);
});

describe("the episode view", () => {
  it("words the toolbar for episodes, hides the AI import while AI is off and shows it again", () => {
    m.init({ unit: { name: "集" }, script });
    expect(el("weave-import").textContent).toBe("用 AI 从剧本整理事件");
    expect(el("weave-import").hidden).toBe(false);
    m.fromHost({ type: "story-weave:plan-config", bookId: BOOK, sessionId: SESSION, enabled: false });
    expect(el("weave-import").hidden).toBe(true);
    m.fromHost({ type: "story-weave:plan-config", bookId: BOOK, sessionId: SESSION, enabled: true });
    expect(el("weave-import").hidden).toBe(false);
    const before = m.sent.length;
    el("weave-import").click();
    // One module answers the click: the host is asked once.
    expect(m.sent.slice(before)).toEqual([expect.objectContaining({ type: "story-weave:import-arcs", mode: "ai" })]);
  });

  it("hides the supplement at 0 and shows the count a supplement message names", () => {
    m.init({ unit: { name: "集" }, script });
    expect(el("weave-supplement").hidden).toBe(true);
    m.fromHost({ type: "story-weave:supplement", bookId: BOOK, sessionId: SESSION, clientVersion: m.page.shell.clientVersion, eventIds: ["fact-x", "fact-y"] });
    // Candidates must be untold; neither is told by the fixture's tellings.
    expect(el("weave-supplement").textContent).toBe("从小说补排（2）");
    expect(el("weave-supplement").hidden).toBe(false);
    el("weave-supplement").click();
    expect(m.sent.at(-1)).toMatchObject({ type: "story-weave:import-arcs", mode: "dirad" });
  });

  it("counts the untold events, selects each from the counter in turn and shows a telling's scenes in the inspector", async () => {
    const sourceRanges = { "fact-e1": "第 1 章", "fact-s1": "第 1 章", "fact-s2": "第 2 章" };
    m.init({ unit: { name: "集" }, script: { ...script, sourceRanges } });
    const parts = JSON.parse(m.page.documentText()).parts as { occurrences: { id: string; factId: string }[] }[];
    const tellings = parts.flatMap((p) => p.occurrences);
    const missing = Object.keys(sourceRanges).filter((id) => !tellings.some((t) => t.factId === id));
    const counter = el("weave-untold");
    expect(counter.textContent).toBe(`还有 ${missing.length} 个事件小说已讲、剧本未讲`);
    const picked = [];
    for (let i = 0; i < missing.length + 1; i++) {
      counter.click();
      picked.push(m.page.model.view.selection?.primary);
    }
    expect(picked).toEqual([...missing, missing[0]]);
    const telling = tellings[0];
    document.querySelector<HTMLElement>(`#weave-reading [data-occ="${telling.id}"]`)!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    await microtasks();
    const panel = el("weave-inspector");
    expect(panel.querySelector("[data-script-lines]")?.textContent).toContain("来自第");
    panel.querySelector<HTMLElement>("[data-open-scene]")!.click();
    // The host opens the scene by the episode id it names.
    expect(m.sent.at(-1)).toMatchObject({ type: "story-weave:open-scene", episodeId: 7, sceneId: "sc1" });
  });

  it("leaves a novel's weave as it was", () => {
    m.init({ script });
    expect(el("weave-import").textContent).toBe("从正文篇章导入");
    expect(el("weave-untold").hidden).toBe(true);
  });
});
