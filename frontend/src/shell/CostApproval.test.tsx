import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "../store/appStore";
import { attachRoot, detachRoot } from "../test/domRoot";
import { settle } from "../test/fakeIpc";
import { bubblePlacement, consentFor, useCostApproval, type ApproveOptions, type Quote } from "./CostApproval";

let root: Root | null = null;
let container: HTMLElement;
let approveAt: (anchor: HTMLElement, quote: Quote, options?: ApproveOptions) => Promise<boolean>;

function Harness() {
  const approval = useCostApproval();
  approveAt = approval.approveAt;
  return (
    <>
      <button type="button" id="start">
        开始整理
      </button>
      <button type="button" id="elsewhere">
        别处
      </button>
      {approval.bubble}
    </>
  );
}

const anchor = () => document.getElementById("start") as HTMLButtonElement;
const bubble = () => document.querySelector('[role="dialog"][aria-label="确认 AI 操作"]');
const press = async (text: string) =>
  act(async () => {
    [...bubble()!.querySelectorAll("button")].find((b) => b.textContent === text)!.click();
    await settle();
  });

async function ask(quote: Quote, options?: ApproveOptions): Promise<{ answer: () => boolean | undefined }> {
  let answer: boolean | undefined;
  await act(async () => {
    void approveAt(anchor(), quote, options).then((a) => (answer = a));
    await settle();
  });
  return { answer: () => answer };
}

beforeEach(async () => {
  useAppStore.setState(initialAppState, true);
  localStorage.clear();
  ({ container, root } = attachRoot());
  await act(async () => root!.render(<Harness />));
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
});

describe("confirming a paid start", () => {
  it("starts at once under the limit with consent, and asks over the default limit even with consent", async () => {
    localStorage.setItem("quillstead:ai-consent:DeepSeek", "yes");
    const consents = [consentFor("deepseek")];
    const cheap = await ask({ minFen: 20, maxFen: 80 }, { consents });
    expect(cheap.answer()).toBe(true);
    expect(bubble()).toBeNull();

    const dear = await ask({ minFen: 120, maxFen: 150 }, { consents });
    expect(dear.answer()).toBeUndefined();
    expect(bubble()?.textContent).toContain("¥1.20–1.50");
    expect(bubble()?.textContent).toContain("超过单次上限");
    await press("开始");
    expect(dear.answer()).toBe(true);
    expect(bubble()).toBeNull();
    expect(document.activeElement).toBe(anchor());
  });

  it("follows the author's own limit", async () => {
    useAppStore.setState({ prefs: { aiConfirmAboveFen: 500 } });
    localStorage.setItem("quillstead:ai-consent:OpenAI", "yes");
    expect((await ask({ minFen: 100, maxFen: 400 }, { consents: [consentFor("openai")] })).answer()).toBe(true);
  });

  it("remembers a consent given, per provider and scope", async () => {
    const consents = [consentFor("deepseek", "relations"), consentFor("deepseek", "relations")];
    const first = await ask({ minFen: 1, maxFen: 3 }, { consents, evidence: "第 3–5 章，约 1.2 万字" });
    expect(bubble()?.textContent).toContain("相关正文与设定会发给 DeepSeek 整理人物关系。");
    expect(bubble()?.textContent?.match(/整理人物关系/g)).toHaveLength(1);
    expect(bubble()?.textContent).toContain("依据");
    await press("同意并开始");
    expect(first.answer()).toBe(true);
    expect(localStorage.getItem("quillstead:ai-consent:DeepSeek:relations")).toBe("yes");
    expect((await ask({ minFen: 1, maxFen: 3 }, { consents })).answer()).toBe(true);
    // Another scope of the same provider still asks.
    await ask({ minFen: 1, maxFen: 3 }, { consents: [consentFor("deepseek")] });
    expect(bubble()).not.toBeNull();
  });

  it.each([
    { way: "取消", act: () => press("取消") },
    { way: "Escape", act: () => act(async () => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))) },
    {
      way: "a press outside",
      act: () => act(async () => void document.getElementById("elsewhere")!.dispatchEvent(new Event("pointerdown", { bubbles: true }))),
    },
  ])("answers false on $way and stores no consent", async ({ act: dismiss }) => {
    const asked = await ask({ minFen: 1, maxFen: 2 }, { consents: [consentFor("openai")] });
    await dismiss();
    await act(settle);
    expect(asked.answer()).toBe(false);
    expect(bubble()).toBeNull();
    expect(localStorage.getItem("quillstead:ai-consent:OpenAI")).toBeNull();
  });

  it("gives way to an aborted signal, a newer question and 改范围", async () => {
    const stop = new AbortController();
    stop.abort();
    expect((await ask({ minFen: 500, maxFen: 900 }, { signal: stop.signal })).answer()).toBe(false);

    const live = new AbortController();
    const first = await ask({ minFen: 500, maxFen: 900 }, { signal: live.signal });
    const review = vi.fn();
    const second = await ask({ minFen: 500, maxFen: 900 }, { onReview: review });
    expect(first.answer()).toBe(false);
    expect(document.querySelectorAll('[aria-label="确认 AI 操作"]')).toHaveLength(1);
    await press("改范围");
    expect(second.answer()).toBe(false);
    expect(review).toHaveBeenCalledTimes(1);

    const third = await ask({ minFen: 500, maxFen: 900 }, { signal: live.signal });
    await act(async () => live.abort());
    expect(third.answer()).toBe(false);
    expect(bubble()).toBeNull();
  });
});

describe("bubble placement", () => {
  const viewport = { width: 800, height: 600 };
  const size = { width: 240, height: 120 };
  it.each([
    { name: "below the anchor", anchor: { left: 100, right: 180, top: 50, bottom: 80 }, at: { left: 100, top: 88 } },
    { name: "kept inside on the right", anchor: { left: 700, right: 780, top: 50, bottom: 80 }, at: { left: 552, top: 88 } },
    { name: "above when only that fits", anchor: { left: 100, right: 180, top: 500, bottom: 530 }, at: { left: 100, top: 372 } },
    { name: "below when neither fits", anchor: { left: 100, right: 180, top: 100, bottom: 500 }, at: { left: 100, top: 508 } },
    { name: "never above the top margin", anchor: { left: -50, right: 30, top: -200, bottom: -150 }, at: { left: 8, top: 8 } },
  ])("$name", ({ anchor, at }) => {
    expect(bubblePlacement(anchor, size, viewport)).toEqual(at);
  });
});
