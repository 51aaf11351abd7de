import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "../store/appStore";
import { attachRoot, detachRoot } from "../test/domRoot";
import { installFakeIpc, settle } from "../test/fakeIpc";
import { AiKeyGate } from "./AiKeyGate";
import { cachedQuote, clearQuoteCache, CostButton, type CostButtonProps } from "./CostButton";
import type { Quote } from "./CostApproval";
import { onSpendSettled } from "./aiMoney";

let root: Root | null = null;
let container: HTMLElement;

async function mount(props: Partial<CostButtonProps>) {
  installFakeIpc({});
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={false}>
        <CostButton quote={{ minFen: 1, maxFen: 2 }} quoteKey="k" onSpend={() => undefined} {...props}>
          整理设定
        </CostButton>
      </AiKeyGate>,
    );
    await settle();
  });
}

const button = () => container.querySelector("button.cost-button") as HTMLButtonElement;
// jsdom has no PointerEvent; React reads the pointer type off the event.
const pointer = (type: string) => Object.assign(new MouseEvent(type, { bubbles: true }), { pointerType: "mouse" });

const preview = () => document.querySelector(".cost-preview");

async function hover() {
  await act(async () => {
    button().dispatchEvent(pointer("pointerover"));
    vi.advanceTimersByTime(300);
    await settle();
  });
}

async function leave() {
  await act(async () => {
    button().dispatchEvent(pointer("pointerout"));
    vi.advanceTimersByTime(700);
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  useAppStore.setState(initialAppState, true);
  localStorage.clear();
  clearQuoteCache();
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
  vi.useRealTimers();
});

describe("the price preview", () => {
  it("asks the estimate once a minute and marks a price over the limit", async () => {
    const quote = vi.fn(async (): Promise<Quote> => ({ minFen: 120, maxFen: 340, basis: "3 章，约 2 万字", cachedChars: 12000, approximate: true }));
    await mount({ quote, quoteKey: "run:1" });
    await hover();
    expect(preview()?.textContent).toContain("¥1.20–3.40");
    expect(preview()?.textContent).toContain("经验值");
    expect(preview()?.textContent).toContain("3 章，约 2 万字");
    expect(preview()?.textContent).toContain("超过单次上限 · 缓存 1.2 万字");
    expect(button().dataset.state).toBe("over");
    await leave();
    expect(preview()).toBeNull();
    await hover();
    expect(quote).toHaveBeenCalledTimes(1);
  });

  it("says so when the key is missing, without asking for a price", async () => {
    const quote = vi.fn(async () => ({ minFen: 1, maxFen: 2 }));
    await mount({ quote, keyMissing: true });
    await hover();
    expect(preview()?.textContent).toBe("还没配置 AI Key");
    expect(button().dataset.state).toBe("missing");
    expect(quote).not.toHaveBeenCalled();
  });

  it("shows a free job and a failed estimate", async () => {
    await mount({ quote: async () => Promise.reject("估算失败"), quoteKey: "bad" });
    await hover();
    expect(preview()?.textContent).toBe("暂时估不出费用");
    act(() => root!.unmount());
    container.remove();
    await mount({ quote: { minFen: 0, maxFen: 0 } });
    await hover();
    expect(preview()?.textContent).toBe("免费");
  });
});

describe("a click", () => {
  it("hands the job an approval that confirms above the limit at the button", async () => {
    let approved: boolean | undefined;
    await mount({
      quote: { minFen: 120, maxFen: 150 },
      onSpend: async ({ approve }) => {
        approved = await approve({ minFen: 120, maxFen: 150 });
      },
    });
    await act(async () => {
      button().click();
      await settle();
    });
    const bubble = document.querySelector('[aria-label="确认 AI 操作"]')!;
    expect(bubble.textContent).toContain("超过单次上限");
    expect(button().dataset.state).toBe("estimating");
    await act(async () => {
      [...bubble.querySelectorAll("button")].find((b) => b.textContent === "开始")!.click();
      await settle();
    });
    expect(approved).toBe(true);
    expect(button().dataset.state).toBe("over");
  });

  it("shows a failure as a notice, but not an abort", async () => {
    await mount({ onSpend: () => Promise.reject("余额不足") });
    await act(async () => {
      button().click();
      await settle();
    });
    expect(useAppStore.getState().toast?.text).toBe("余额不足");
    act(() => useAppStore.setState({ toast: null }));
    act(() => root!.unmount());
    container.remove();
    await mount({ onSpend: () => Promise.reject(new DOMException("stopped", "AbortError")) });
    await act(async () => {
      button().click();
      await settle();
    });
    expect(useAppStore.getState().toast).toBeNull();
  });

  it("stops a running job and shows what it spent", async () => {
    const onStop = vi.fn();
    const onSpend = vi.fn();
    await mount({ running: true, onStop, spentFen: 12, onSpend });
    expect(button().textContent).toBe("停止 · 已花 ¥0.12");
    expect(button().dataset.state).toBe("running");
    await act(async () => button().click());
    expect(onStop).toHaveBeenCalledTimes(1);
    expect(onSpend).not.toHaveBeenCalled();
  });
});

describe("the spend displays", () => {
  it("hear of every paid start once it has settled, a failed one too, and not before", async () => {
    let finish!: () => void;
    const onSpend = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const settled = vi.fn();
    const end = onSpendSettled(settled);
    try {
      await mount({ onSpend, onSpendError: () => undefined });
      await act(async () => button().click());
      expect(onSpend).toHaveBeenCalledTimes(1);
      expect(settled).not.toHaveBeenCalled();
      await act(async () => finish());
      expect(settled).toHaveBeenCalledTimes(1);

      onSpend.mockImplementationOnce(() => Promise.reject(new Error("断了")));
      await act(async () => button().click());
      expect(settled).toHaveBeenCalledTimes(2);
    } finally {
      end();
    }
  });
});

describe("the quote cache", () => {
  it("keeps a quote for a minute, forgets a failed one and holds at most 128", async () => {
    const ask = vi.fn(async () => ({ minFen: 1, maxFen: 2 }));
    await cachedQuote("a", ask, 0);
    await cachedQuote("a", ask, 59_999);
    expect(ask).toHaveBeenCalledTimes(1);
    await cachedQuote("a", ask, 60_000);
    expect(ask).toHaveBeenCalledTimes(2);

    const failing = vi.fn(() => Promise.reject("x"));
    await expect(cachedQuote("b", failing, 0)).rejects.toBe("x");
    await expect(cachedQuote("b", failing, 1)).rejects.toBe("x");
    expect(failing).toHaveBeenCalledTimes(2);

    clearQuoteCache();
    for (let i = 0; i < 129; i++) await cachedQuote(`q${i}`, ask, 0);
    ask.mockClear();
    await cachedQuote("q128", ask, 1);
    await cachedQuote("q1", ask, 1);
    expect(ask).not.toHaveBeenCalled();
    await cachedQuote("q0", ask, 1);
    expect(ask).toHaveBeenCalledTimes(1);
  });
});
