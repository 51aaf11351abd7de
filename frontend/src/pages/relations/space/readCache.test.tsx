import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { RelationsRead } from "../../../bridge/wireRelations";
import { useAppStore } from "../../../store/appStore";
import type { FakeIpc } from "../../../test/fakeIpc";
import { settle } from "../../../test/fakeIpc";
import { baseRead, freshRelationsWindow, mountRelations, text, unmountRelations } from "../pair/pageMount";
import { chapter } from "../relationFixture";

const reads = (ipc: FakeIpc) => ipc.commands().filter((c) => c === "relations_read_map").length;
// The old read has three chapters, the new one four: the page says which it shows.
const upTo = (count: number): RelationsRead => ({
  ...baseRead,
  latestChapterId: count,
  lastWrittenOrdinal: count,
  chapters: Array.from({ length: count }, (_, i) => chapter(i + 1, i + 1)),
});

// Events reach the page through the sink of the first fake shell this file installed.
let eventShell: FakeIpc | null = null;

/** Mounts, unmounts, runs `away`, mounts again; answers the second mount's reads and what it shows. */
async function returnAfter(away: (events: FakeIpc) => void | Promise<void>) {
  const first = await mountRelations(upTo(3), {});
  eventShell ??= first;
  expect(reads(first)).toBe(1);
  unmountRelations();
  await act(async () => {
    await away(eventShell!);
    await settle(5);
  });
  const second = await mountRelations(upTo(4), {});
  return { reads: reads(second), shown: text() };
}

beforeEach(() => freshRelationsWindow());
afterEach(() => unmountRelations());

describe("a return to the relations page", () => {
  it("shows the kept read without reading again when nothing changed", async () => {
    const back = await returnAfter(() => {});
    expect(back.reads).toBe(0);
    expect(back.shown).toContain("截至第 3 章");
  });

  it.each([
    [
      "chapter text changed in the book",
      (ipc: FakeIpc) => ipc.emit("chapter-text-changed", { bookPath: useAppStore.getState().book!.path, chapters: [{ id: 1 }] }),
    ],
    ["a card edited", () => useAppStore.getState().cardSaved(useAppStore.getState().book!.path)],
    ["an arc edited", () => useAppStore.getState().arcsChanged(useAppStore.getState().book!.path)],
    ["text written by a command", () => useAppStore.getState().bumpTextVersion()],
    ["a chapter saved", () => (useAppStore.getState().setTabSaveState("saving"), useAppStore.getState().setTabSaveState("saved"))],
    [
      "a chapter renamed",
      () => {
        const s = useAppStore.getState();
        s.setChapterCatalog(s.draftId, [{ id: 1, title: "旧题" }]);
        s.setChapterCatalog(s.draftId, [{ id: 1, title: "新题" }]);
      },
    ],
    ["the book opened again", () => useAppStore.setState((s) => ({ bookRevision: s.bookRevision + 1 }))],
  ])("reads again after %s", async (_, away) => {
    const back = await returnAfter(away);
    expect(back.reads).toBe(1);
    expect(back.shown).toContain("截至第 4 章");
  });

  it("reads again when a change came while the read was on its way, and keeps only the later read", async () => {
    let sent = 0;
    const ipc = await mountRelations(
      upTo(3),
      {},
      {
        relations_read: () => {
          if (++sent === 1) useAppStore.getState().bumpTextVersion();
          return upTo(sent + 2);
        },
      },
    );
    expect(reads(ipc)).toBe(2);
    expect(text()).toContain("截至第 4 章");
    unmountRelations();
    const second = await mountRelations(upTo(5), {});
    expect(reads(second)).toBe(0);
    expect(text()).toContain("截至第 4 章");
  });
});

describe("a relations page hidden in its tab", () => {
  const showTab = (id: string) =>
    act(async () => {
      useAppStore.setState({ activeTabId: id });
      await settle(10);
    });

  it("reads once when shown again after changes, and not while hidden", async () => {
    useAppStore.setState({ tabs: [{ id: "tab-r" }, { id: "tab-w" }] as never, activeTabId: "tab-r" });
    const ipc = await mountRelations(upTo(3), {});
    expect(reads(ipc)).toBe(1);
    await showTab("tab-w");
    await act(async () => {
      useAppStore.getState().bumpTextVersion();
      useAppStore.getState().cardSaved(useAppStore.getState().book!.path);
      await settle(10);
    });
    expect(reads(ipc)).toBe(1);
    await showTab("tab-r");
    expect(reads(ipc)).toBe(2);
    await showTab("tab-w");
    await showTab("tab-r");
    expect(reads(ipc)).toBe(2);
  });
});
