import { afterEach, beforeEach, expect, it } from "vitest";
import { act } from "react";
import { useAppStore } from "../../../store/appStore";
import { settle, type FakeIpc } from "../../../test/fakeIpc";
import { baseRead, freshRelationsWindow, mountRelations, text, unmountRelations } from "../pair/pageMount";

const factionCalls = (ipc: FakeIpc) => ipc.commands().filter((c) => c === "facts_timeline" || c === "list_entities").length;
const handlers = { facts_timeline: () => ({ entities: [] }), list_entities: () => [] };
const mount = () => mountRelations(baseRead, {}, handlers);
const chooseLayout = (value: string) =>
  act(async () => {
    const select = [...document.querySelectorAll("select")].find((s) => s.closest("label")?.textContent?.startsWith("人物布局"))!;
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await settle(30);
  });

beforeEach(() => freshRelationsWindow());
afterEach(() => unmountRelations());

it("reads the factions only once the faction layout shows them, and keeps them for the next visit", async () => {
  const first = await mount();
  expect(text()).toContain("截至第 3 章");
  expect(factionCalls(first)).toBe(0);
  await chooseLayout("faction");
  expect(factionCalls(first)).toBe(2);

  unmountRelations();
  const back = await mount();
  await chooseLayout("faction");
  expect(factionCalls(back)).toBe(0);
  expect(text()).not.toContain("读取所属势力失败");
});

it("reads the factions again on a return after a card was edited", async () => {
  await mount();
  await chooseLayout("faction");
  unmountRelations();
  await act(async () => {
    useAppStore.getState().cardSaved(useAppStore.getState().book!.path);
    await settle(5);
  });
  const back = await mount();
  expect(factionCalls(back)).toBe(0);
  await chooseLayout("faction");
  expect(factionCalls(back)).toBe(2);
});
