import { act } from "react";
import { expect, it } from "vitest";
import type { LibraryPageRead, RegistryView } from "../../../bridge/wireForeshadow";
import { settle, type FakeIpc, type Handler } from "../../../test/fakeIpc";
import { anchorView } from "../../../test/foreshadowFixture";
import { mountLibrary, libraryTestRoot } from "./libraryTestPage";

// Thirty clues of chapter 1 with no reveal, in reading order; the last one's passage has changed.
const anchors = Array.from({ length: 30 }, (_, i) => anchorView(i + 1, 1, i * 10, `线索${i + 1}`, i === 29 ? { state: "changed" } : {}));
const clues = anchors.map((a) => ({ id: 100 + a.id, anchorId: a.id, anchorIds: [a.id], date: { chapterId: null, ordinal: null, source: null } }));
const part = (ids: number[]): RegistryView => ({
  session: "s3",
  anchors: anchors.filter((a) => ids.includes(a.id)),
  clues: clues.filter((c) => ids.includes(c.anchorId)),
  reveals: [],
  links: [],
});

// A long book's first read: nothing in the fulfilled list; the whole registry's figures.
const first = (counts: { fulfilled: number; pending: number }, firstId: number | null): LibraryPageRead => ({
  session: "s3",
  counts,
  check: { deleted: 0, changed: firstId === null ? 0 : 1, acceptable: firstId === null ? 0 : 1, firstId },
  cards: 0,
  complete: false,
  registry: part([]),
  rows: [],
  volumes: [{ id: 1, title: "上卷", chapters: 5000 }],
  chapterCount: 5000,
  from: 1,
  to: 200,
  chapters: Array.from({ length: 200 }, (_, i) => ({ id: i + 1, title: `第${i + 1}章`, fulfilled: [], pending: i === 0 ? counts.pending : 0 })),
  placed: counts.pending ? [{ id: 1, number: 1, title: "第1章" }] : [],
});

let ipc: FakeIpc;
const shown = libraryTestRoot();

async function mount(page: Handler) {
  ipc = await mountLibrary({ foreshadow_library_page: page, foreshadow_registry: () => part([]), list_volume_titles: () => [] });
}
const sent = () => ipc.calls.filter((c) => !c.cmd.startsWith("plugin:"));
const press = (el: Element) =>
  act(async () => {
    (el as HTMLElement).click();
    await settle(30);
  });
const button = (text: string) => [...shown().querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(text));

it("tells a long book with nothing registered from its paged reads, never the whole read", async () => {
  await mount((args) =>
    args.mode === "pending" ? { ...first({ fulfilled: 0, pending: 0 }, null), from: 1, to: 1, chapters: [] } : first({ fulfilled: 0, pending: 0 }, null),
  );
  expect(shown().textContent).toContain("还没有登记伏笔。");
  expect(sent().map((c) => [c.cmd, c.args.mode])).toEqual([
    ["foreshadow_library_page", "fulfilled"],
    ["foreshadow_library_page", "pending"],
  ]);
  expect(sent()[1].args).toMatchObject({ count: 12, offset: 0 });
});

it("gives the card of no reveal that 去看看 finds its further rows, read from after its first ones", async () => {
  // The place's read: the card's first 20 rows and the place's row, 30 in all; a read of its rows from an offset.
  const page = (args: Record<string, unknown>): LibraryPageRead => {
    const base = first({ fulfilled: 0, pending: 30 }, 30);
    if (args.focusAnchorId === 30)
      return {
        ...base,
        registry: part([...Array.from({ length: 20 }, (_, i) => i + 1), 30]),
        focus: { mode: "pending", sceneId: null, clueId: 130, chapterId: 1, rows: 30 },
      };
    if (args.rowOffset !== undefined) {
      const from = Number(args.rowOffset);
      const ids = Array.from({ length: Number(args.rowCount) }, (_, i) => from + i + 1);
      return { ...base, registry: part(ids), rows: [{ sceneId: null, total: 30 }] };
    }
    if (args.mode === "pending")
      return { ...base, cards: 1, registry: part(Array.from({ length: 20 }, (_, i) => i + 1)), rows: [{ sceneId: null, total: 30 }] };
    return base;
  };
  await mount(page);
  await press(button("去看看")!);
  const card = () => shown().querySelector('[data-scene="none"]')!;
  expect(card().querySelector('[data-anchor="30"]')).not.toBeNull();
  expect(card().querySelectorAll("[data-anchor]")).toHaveLength(21);
  await press(button("再显示 9 条（已显示 21 条，共 30 条）")!);
  expect(sent().at(-1)!.args).toMatchObject({ mode: "pending", rowOffset: 20, rowCount: 9 });
  expect(sent().at(-1)!.args).not.toHaveProperty("sceneId");
  expect(card().querySelectorAll("[data-anchor]")).toHaveLength(30);
  expect(card().querySelector(".fl-more-rows")).toBeNull();
  expect(sent().some((c) => c.cmd === "foreshadow_registry")).toBe(false);
});
