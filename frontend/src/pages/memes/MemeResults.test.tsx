import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";
import type { MemeItem } from "../../bridge/wireMemes";
import { MemeResults } from "./MemeResults";

const item = (id: number, over: Partial<MemeItem> = {}): MemeItem => ({
  id,
  title: `梗${id}`,
  summary: "",
  risk: 0,
  starred: false,
  era: "",
  edited: false,
  gone: false,
  ...over,
});

it("draws only the rows in view of a long reply, and the ones scrolled to", async () => {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const items = Array.from({ length: 20_000 }, (_, i) => item(i, i === 0 ? { starred: true, era: "2020", edited: true, gone: true } : {}));
  const props = { query: "", offset: 0, selected: 0, blockHigh: false, onChoose: () => {}, onAdd: () => {}, onOffset: () => {} };
  await act(async () => root.render(<MemeResults {...props} reply={{ items, total: 20_000, nextOffset: 60 }} />));
  const titles = () => [...container.querySelectorAll(".meme-hit b")].map((b) => b.textContent);
  expect(titles().length).toBeLessThan(40);
  expect(titles()[0]).toBe("梗0");
  expect(container.querySelector(".meme-hit")?.textContent).toContain("暂无释义★ 收藏 · 2020 · 本地修改 · 站点已下架");
  expect(container.querySelector(".memes-results-head")?.textContent).toBe("20,000 个词条");

  const list = container.querySelector(".memes-list") as HTMLElement;
  await act(async () => {
    list.scrollTop = 72 * 10_000;
    list.dispatchEvent(new Event("scroll"));
  });
  expect(titles()).toContain("梗10000");
  expect(titles()).not.toContain("梗0");
  expect(titles().length).toBeLessThan(40);
  act(() => root.unmount());
});
