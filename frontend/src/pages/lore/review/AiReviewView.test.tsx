import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { EntitySummary } from "../../../bridge/api";
import { BUILT_IN_TYPES } from "../loreList";
import { AiReviewView } from "./AiReviewView";
import { arc, cand, change, fakeApi, harness, settle, type Fake } from "./testCandidates";

let root: Root | null = null;
let container: HTMLElement;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container?.remove();
});

const cards: EntitySummary[] = [{ id: 40, type: "faction", name: "青云门", aliases: [], source: "", parentId: null }];

async function mount(fake: Fake) {
  const h = harness(fake);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<AiReviewView {...h.deps} entities={cards} entityTypes={BUILT_IN_TYPES} />);
    await settle();
  });
  return h;
}

const text = () => container.textContent ?? "";
const button = (label: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
const click = async (el: Element | undefined) => {
  if (!el) throw new Error("nothing to click");
  await act(async () => {
    (el as HTMLElement).click();
    await settle();
  });
};

describe("the review page", () => {
  it("says when there is nothing to review, and its button leaves", async () => {
    const h = await mount(fakeApi());
    expect(text()).toContain("没有要确认的设定了。");
    await click(button("返回设定"));
    expect(h.log).toEqual(["close"]);
  });

  it("shows the error page when the candidates cannot be read", async () => {
    await mount(fakeApi({ candidates: new Error("数据库已锁定") }));
    expect(container.querySelector("[role=alert]")?.textContent).toContain("没能读取 AI 找到的设定：数据库已锁定");
    expect(button("返回设定")).toBeDefined();
  });

  it("shows the header line, the counts of each group and the footer", async () => {
    await mount(
      fakeApi({
        candidates: [cand(1, "林青", { aliases: ["青儿"] }), cand(2, "苏白", { count: 1 }), cand(3, "王城", { type: "place", count: 1, parentName: "青云门" })],
        changes: [change(10)],
        arcs: [arc([1, 2, 3], { fromLabel: "旧篇" })],
      }),
    );
    expect(container.querySelector("h2")?.textContent).toBe("确认设定");
    expect(text()).toContain("AI 从正文里找到 3 个设定。勾选要留下的");
    const summaries = [...container.querySelectorAll(".review-group-toggle")].map((b) => b.textContent);
    expect(summaries).toEqual(["▸篇章调整1 处 · 勾了 0 处", "▸资料变化1 处 · 勾了 1 处", "▾人物2 个 · 勾了 1 个", "▾地点1 个 · 勾了 0 个"]);
    expect(text()).toContain("也叫 青儿");
    expect(text()).toContain("出现 3 次");
    expect(text()).toContain("上级：青云门");
    // Every section was seen at once: the unticked ones are named in the footer.
    expect(container.querySelector(".ai-review-left")?.textContent).toBe("展开看过的分类里没勾的 2 个以后不再提示；没展开的分类留着下次再看");
    expect(button("加入设定库（1）")).toBeDefined();
    await click(button("篇章调整1 处 · 勾了 0 处") ?? container.querySelector(".review-group-toggle")!);
    expect(text()).toContain("第一章 — 第三章（3 章）");
    expect(text()).toContain("「旧篇」改成「初入江湖」");
  });

  it("counts ticked changes and arcs on the button when there are no candidates", async () => {
    await mount(fakeApi({ changes: [change(10), change(11, { verdict: null })] }));
    expect(text()).toContain("AI 按章节顺序比较，发现有些资料前后不一样，看一眼再决定。");
    expect(button("确认（1）")).toBeDefined();
    await click(container.querySelector(".review-group-toggle")!);
    expect(text()).toContain("？拿不准");
    expect(text()).toContain("身份：弟子 → 掌门（第五章起）");
  });

  it("warns when a ticked change waits for its unticked candidate", async () => {
    await mount(fakeApi({ candidates: [cand(1, "林青", { count: 1 })], changes: [change(10, { candidateId: 1 })] }));
    await click(container.querySelector(".review-group-toggle")!);
    expect(text()).toContain("「林青」也勾上才会记下");
    await click(container.querySelector<HTMLInputElement>(".candidate-entry input[type=checkbox]")!);
    expect(text()).not.toContain("也勾上才会记下");
  });

  it("offers the same-group merge and the type menu with a type not among the options", async () => {
    const h = await mount(fakeApi({ candidates: [cand(1, "林青", { sameGroup: 1, count: 9 }), cand(2, "青儿", { sameGroup: 1, type: "custom:门派" })] }));
    expect(text()).toContain("可能和「林青」是同一个");
    const select = container.querySelectorAll("select")[1] as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toContain("门派");
    await click(button("并到「林青」"));
    expect(h.toasts.at(-1)?.text).toBe("已把「青儿」并到「林青」");
    expect(text()).toContain("也叫 青儿");
  });

  it("the merge list finds candidates and the book's cards, and attaching moves the entry to the existing section", async () => {
    const h = await mount(fakeApi({ candidates: [cand(1, "青云", { type: "faction" }), cand(2, "林青")] }));
    await click(container.querySelectorAll<HTMLButtonElement>(".candidate-entry")[0].querySelector("button[aria-expanded]")!);
    const search = container.querySelector<HTMLInputElement>("input[type=search]")!;
    expect(search.placeholder).toBe("搜索要并入的设定");
    expect([...container.querySelectorAll(".merge-hint")].map((x) => x.textContent)).toEqual(["势力", "设定库·势力"]);
    await click([...container.querySelectorAll(".merge-choices button")][1]);
    expect(h.toasts.at(-1)?.text).toBe("「林青」会补充到设定库里的「青云门」");
    expect(container.querySelector(".review-group-title")?.textContent).toBe("补充到已有设定");
    expect(text()).toContain("补到「青云门」：叫法 林青");
  });

  it("shows a few rows of a huge list and more on request", async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => cand(i + 1, `角色${i}`, { count: 1 }));
    await mount(fakeApi({ candidates: many }));
    expect(container.querySelectorAll(".candidate-entry").length).toBe(100);
    await click(container.querySelector(".review-more")!);
    expect(container.querySelectorAll(".candidate-entry").length).toBe(200);
  });
});
