import { act } from "react";
import { expect, it } from "vitest";
import type { LibraryPageRead, RegistryView } from "../../../bridge/wireForeshadow";
import { installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { anchorView } from "../../../test/foreshadowFixture";
import { mountLibrary, libraryTestRoot } from "./libraryTestPage";

// Two reveals in chapters 1 and 2 of a long book, each with its own clue.
const whole: RegistryView = {
  session: "s9",
  anchors: [anchorView(1, 1, 0, "铜铃"), anchorView(2, 1, 9, "来历"), anchorView(3, 2, 0, "雾"), anchorView(4, 2, 9, "港口")],
  clues: [10, 11].map((id, i) => ({ id, anchorId: 1 + 2 * i, anchorIds: [1 + 2 * i], date: { chapterId: null, ordinal: null, source: null } })),
  reveals: [
    { id: 20, title: "铜铃的来历", kind: "reveal", anchorId: 2 },
    { id: 21, title: "雾港", kind: "reveal", anchorId: 4 },
  ],
  links: [20, 21].map((revealId, i) => ({ clueId: 10 + i, revealId, kind: "direct" as const, reason: "", live: true })),
};
// The host's read of the fulfilled list: the one card it holds, of the two.
const read = (revealId: number, cards: number): LibraryPageRead => {
  const at = revealId - 20;
  return {
    session: whole.session,
    counts: { fulfilled: 2, pending: 0 },
    check: { deleted: 0, changed: 0, acceptable: 0, firstId: null },
    cards,
    complete: false,
    registry: {
      ...whole,
      anchors: whole.anchors.slice(2 * at, 2 * at + 2),
      clues: [whole.clues[at]],
      reveals: [whole.reveals[at]],
      links: [whole.links[at]],
    },
    rows: [{ sceneId: revealId, total: 1 }],
    volumes: [{ id: 1, title: "上卷", chapters: 5000 }],
    chapterCount: 5000,
    from: 1,
    to: 200,
    chapters: Array.from({ length: 200 }, (_, i) => ({ id: i + 1, title: `第${i + 1}章`, fulfilled: [], pending: 0 })),
    placed: [{ id: at + 1, number: at + 1, title: `第${at + 1}章` }],
  };
};

let ipc: FakeIpc;
const shown = libraryTestRoot();

async function mount(handlers: Parameters<typeof installFakeIpc>[0]) {
  ipc = await mountLibrary({
    foreshadow_library_page: (args) => (args.query === "雾港" ? read(21, 1) : read(20, 2)),
    foreshadow_registry: () => whole,
    ...handlers,
  });
}
const press = (el: Element) =>
  act(async () => {
    (el as HTMLElement).click();
    await settle(30);
  });

it("sends a search to the host and shows the cards it finds, never the whole read", async () => {
  await mount({});
  expect(shown().querySelector('[data-scene="20"]')).not.toBeNull();
  const field = shown().querySelector<HTMLInputElement>('input[aria-label="搜索伏笔、标题或原文"]')!;
  await act(async () => {
    field.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key: "港" }));
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "  雾港 ");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(30);
  });
  const sent = ipc.calls.filter((c) => !c.cmd.startsWith("plugin:"));
  expect(sent.map((c) => c.cmd)).toEqual(["foreshadow_library_page", "foreshadow_library_page"]);
  expect(sent[1].args).toMatchObject({ mode: "fulfilled", query: "雾港", offset: 0 });
  expect(shown().querySelector('[data-scene="21"]')).not.toBeNull();
  expect(shown().querySelector('[data-scene="20"]')).toBeNull();
  // Cleared, the list is the one read before, with nothing read again.
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(30);
  });
  expect(shown().querySelector('[data-scene="20"]')).not.toBeNull();
  expect(ipc.calls.filter((c) => !c.cmd.startsWith("plugin:"))).toHaveLength(2);
});

// The host's pages of what clue 10 may change to: 35 reveals in chapters 3… of the long book, by its own search.
const choicePage = (args: Record<string, unknown>) => {
  const all = Array.from({ length: 35 }, (_, i) => ({
    id: 100 + i,
    title: i === 7 ? "雾港重现" : `揭示${i}`,
    chapterId: 3 + i,
    chapter: 3 + i,
    quote: "原文",
    start: 0,
    label: `第 ${3 + i} 章 · ${i === 7 ? "雾港重现" : `揭示${i}`}`,
    state: "normal" as const,
  }));
  const found = args.query ? all.filter((c) => c.label.includes(String(args.query))) : all;
  const offset = Number(args.offset ?? 0);
  const page = found.slice(offset, offset + Number(args.count));
  return {
    session: whole.session,
    all: all.length,
    total: found.length,
    pending: 0,
    start: { chapter: 1, end: 2 },
    clueChapters: [1],
    choices: page,
    placed: page.map((c) => ({ id: c.chapterId, number: c.chapter, title: `第${c.chapter}章` })),
  };
};
const choicesSent = () => ipc.calls.filter((c) => c.cmd === "foreshadow_library_choices").map((c) => c.args);
const openChoices = async (handlers: Parameters<typeof installFakeIpc>[0]) => {
  await mount({ foreshadow_library_choices: choicePage, foreshadow_assign: () => ({ result: null, undo: null }), ...handlers });
  await press(shown().querySelector('[data-scene="20"] h3')!);
  await press([...shown().querySelectorAll("button")].find((b) => b.textContent === "换一个揭示")!);
};
const options = () => [...document.querySelectorAll<HTMLElement>('[role="option"]')];
const buttonOf = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith(text));

it("offers the reveals a clue may change to a page at a time from the host, with the host's search, never the whole read", async () => {
  await openChoices({});
  expect(choicesSent()).toEqual([{ bookPath: expect.any(String), activeDraftId: 1, clueIds: [10], count: 30 }]);
  expect(options()).toHaveLength(30);
  expect(options()[0].textContent).toContain("第 3 章");
  await press(buttonOf("再看 5 条")!);
  expect(choicesSent()[1]).toMatchObject({ clueIds: [10], count: 30, offset: 30 });
  expect(options()).toHaveLength(35);
  expect(buttonOf("再看")).toBeUndefined();
  const field = document.querySelector<HTMLInputElement>('input[aria-label="搜标题、原文或章节"]')!;
  expect(field.maxLength).toBe(100);
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, " 雾港 ");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(30);
  });
  expect(choicesSent()[2]).toMatchObject({ clueIds: [10], count: 30, query: "雾港" });
  expect(choicesSent()[2].offset).toBeUndefined();
  expect(options().map((o) => o.textContent)).toEqual([expect.stringContaining("雾港重现")]);
  expect(ipc.calls.some((c) => c.cmd === "foreshadow_registry")).toBe(false);
});

it("saves to a reveal the host finds still choosable, and sends no edit when the host refuses it", async () => {
  let refuse = false;
  const check = (args: Record<string, unknown>) => {
    if (args.revealId === undefined) return choicePage(args);
    if (refuse) throw "可选的揭示已变化，请重新打开后选择。";
    return { session: "s10" };
  };
  await openChoices({ foreshadow_library_choices: check });
  await press(options()[1]);
  refuse = true;
  await press(buttonOf("换成这个")!);
  expect(document.querySelector('[role="dialog"] [role="alert"]')!.textContent).toBe("可选的揭示已变化，请重新打开后选择。");
  expect(ipc.calls.some((c) => c.cmd === "foreshadow_assign")).toBe(false);
  refuse = false;
  await press(buttonOf("换成这个")!);
  expect(choicesSent().at(-1)).toMatchObject({ clueIds: [10], revealId: 101 });
  const assign = ipc.calls.filter((c) => c.cmd === "foreshadow_assign");
  expect(assign).toHaveLength(1);
  expect(assign[0].args).toMatchObject({ session: "s10", rows: [{ clueId: 10, revealId: 20 }], target: { revealId: 101 } });
});
