import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BoardCard, NewCard, WorldDocument } from "../../../bridge/wireWorld";
import { AiKeyGate } from "../../../shell/AiKeyGate";
import { clearQuoteCache } from "../../../shell/CostButton";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { book, openFixtureBook } from "../../../test/storeFixture";
import { SUGGESTION_BROKEN } from "../model/steps";
import { StartScreen } from "./StartScreen";

const cards: BoardCard[] = [{ id: 3, type: "place", name: "渡口", aliases: [], source: "manual", parentId: null }];
const answer = {
  places: [
    { entity: 3, name: "渡口", cell: [2, 5], near: [] },
    { entity: null, name: "雾泽", cell: [8, 5], near: [] },
  ],
  terrain: [],
  unsure: ["雾泽在哪边"],
};
const valid = (provider = "deepseek") => ({ provider, status: "valid", source: "saved", message: null, permit: 9 });
const quote = (provider = "deepseek") => ({ provider, minFen: 0.3, maxFen: 2, basis: "DeepSeek · 约 40 字" });

let root: Root | null = null;
let container: HTMLElement;

beforeEach(() => {
  openFixtureBook();
  localStorage.clear();
  clearQuoteCache();
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container?.remove();
});

async function mount(handlers: Record<string, Handler>, gate = true) {
  const ipc: FakeIpc = installFakeIpc({
    world_ai_quote: () => quote(),
    ai_check_key: () => valid(),
    world_ai_generate: () => answer,
    world_ai_stop: () => null,
    ...handlers,
  });
  const laid = vi.fn<(world: WorldDocument, create: NewCard[]) => void>();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  const screen = <StartScreen bookPath={book.path} cards={cards} nextId={10} busy={false} onBlank={() => {}} onImport={() => {}} onLayout={laid} />;
  await act(async () => {
    root!.render(gate ? <AiKeyGate checkAtStart={false}>{screen}</AiKeyGate> : screen);
    await settle();
  });
  return { ipc, laid };
}
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(text));
const click = async (el: Element | undefined | null) => {
  expect(el).toBeTruthy();
  await act(async () => {
    (el as HTMLElement).click();
    await settle(20);
  });
};
async function askFor(idea: string) {
  await click(button("由 AI 生成"));
  const field = container.querySelector("textarea")!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, idea);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(5);
  });
  await click(button("排一张地图"));
  const agree = button("同意并开始");
  if (agree) await click(agree);
}
const args = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>);
const text = () => container.textContent ?? "";

describe("the AI map of the start screen", () => {
  it("quotes, asks consent, takes a permit and runs the map task, then keeps the ticked places", async () => {
    const { ipc, laid } = await mount({});
    await askFor("  东边有渡口  ");
    const request = { task: "map", input: { idea: "东边有渡口", places: [{ id: 3, name: "渡口" }] } };
    expect(args(ipc, "world_ai_quote").at(-1)).toMatchObject({ bookPath: book.path, request });
    const [run] = args(ipc, "world_ai_generate");
    expect(run).toMatchObject({ bookPath: book.path, request, permit: 9, provider: "deepseek" });
    expect(typeof run.requestId).toBe("string");
    expect(text()).toContain("哪些留下？");
    expect(text()).toContain("雾泽（新）");
    expect(text()).toContain("待定 · 雾泽在哪边");
    const boxes = [...container.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')];
    expect(boxes.map((b) => b.checked)).toEqual([true, false]);
    await click(boxes[1]);
    await click(button("就用这张"));
    const [world, create] = laid.mock.calls[0];
    expect(create).toEqual([{ id: 10, type: "place", name: "雾泽" }]);
    expect(world.map.base).toMatchObject({ kind: "drawn", style: "sketch" });
    expect(world.features.map((f) => f.ref)).toEqual([{ entity: 3 }, { entity: 10 }]);
  });

  it.each<[string, Record<string, Handler>, string]>([
    ["an answer at odds with the cards", { world_ai_generate: () => ({ places: [{ entity: 77, name: "渡口", cell: [1, 1] }] }) }, SUGGESTION_BROKEN],
    [
      "a failed run",
      {
        world_ai_generate: () => {
          throw "等待超时，请检查网络后再试。";
        },
      },
      "等待超时，请检查网络后再试。 构思和原设定都还在，可以再试。",
    ],
    ["a provider changed since the quote", { ai_check_key: () => valid("openai") }, "服务商已变化，请重新确认费用。 构思和原设定都还在，可以再试。"],
  ])("%s shows its text and lays out nothing", async (_, handlers, shown) => {
    const { laid } = await mount(handlers);
    await askFor("山河");
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(shown);
    expect(text()).not.toContain("哪些留下？");
    expect(laid).not.toHaveBeenCalled();
    expect(container.querySelector("textarea")?.value).toBe("山河");
  });

  it("without the key service asks for the settings and starts nothing", async () => {
    const { ipc } = await mount({}, false);
    await click(button("由 AI 生成"));
    expect(text()).toContain("请先在设置中启用 AI 并配置服务。");
    expect(button("排一张地图")).toBeUndefined();
    expect(args(ipc, "world_ai_quote")).toEqual([]);
  });
});
