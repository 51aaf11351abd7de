import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { CatalogueVolume, SettingImpactItem } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { deferred, installFakeIpc, settle, type Handler } from "../../test/fakeIpc";
import { useMovedSettings } from "./movedSettings";
import { mountWritePage, numberedChapter } from "./writePageFixture";

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  useAppStore.getState().hideToast();
});

const bookPath = "/w/长河.dirad";

const item = (id: number, chapterId: number, kind: SettingImpactItem["kind"] = "field"): SettingImpactItem => ({
  kind,
  id,
  chapterId,
  entityId: 1,
  name: "林远",
  key: "身份",
  value: `剑客${id}`,
  moved: true,
});

/** Three chapters; `moved` is what the book holds as moved, and "已写入" takes an item out. */
function movedBook(moved: SettingImpactItem[], fail?: string) {
  const listing = (): CatalogueVolume[] => [
    {
      id: 10,
      title: "第一卷",
      chapters: [1, 2, 3].map((id) => ({ id, volumeId: 10, title: `第${id}章`, wordCount: 100, changeStatus: "clean" as const, arcId: null })),
    },
  ];
  const handlers: Record<string, Handler> = {
    list_volumes: () => listing(),
    word_stats: () => ({ bookWords: 300, todayWords: 0 }),
    get_chapter: numberedChapter,
    list_arcs: () => [],
    chapter_settings_moved: () => [...moved],
    chapter_setting_implemented: (a) => {
      if (fail) return Promise.reject(fail);
      const at = moved.findIndex((m) => m.kind === a.kind && m.id === a.id && m.chapterId === a.chapterId);
      moved.splice(at, 1);
      return null;
    },
  };
  return handlers;
}

const badge = (chapterId: number) => document.querySelector(`[data-chapter-id="${chapterId}"] .badge-moved`) as HTMLButtonElement | null;

describe("the moved-settings badge of the catalogue", () => {
  it("asks for the moved facts only once the catalogue is read", async () => {
    const listed = deferred<CatalogueVolume[]>();
    const handlers = movedBook([item(5, 2)]);
    const listing = handlers.list_volumes;
    handlers.list_volumes = () => listed.promise;
    const mounted = await mountWritePage(handlers, bookPath, "长河", 5);
    root = mounted.root;
    const reads = () => mounted.ipc.calls.filter((c) => c.cmd === "chapter_settings_moved").length;
    expect(mounted.ipc.calls.some((c) => c.cmd === "list_catalogue_columns")).toBe(true);
    expect(reads()).toBe(0);
    await act(async () => {
      listed.resolve(listing({}) as CatalogueVolume[]);
      await settle(10);
    });
    expect(reads()).toBeGreaterThan(0);
    expect(badge(2)).not.toBeNull();
  });

  it("shows on each chapter with moved facts and goes once every fact is written", async () => {
    const moved = [item(5, 2), item(6, 2, "link"), item(7, 3)];
    const mounted = await mountWritePage(movedBook(moved), bookPath);
    root = mounted.root;
    const { ipc } = mounted;
    expect(badge(1)).toBeNull();
    expect(badge(2)?.getAttribute("aria-label")).toBe("移入本章的设定：2 项未写入");
    expect(badge(3)).not.toBeNull();
    expect(ipc.calls.find((c) => c.cmd === "chapter_settings_moved")?.args).toEqual({ bookPath, draftId: 1, activeDraftId: 1 });

    const reads = () => ipc.calls.filter((c) => c.cmd === "chapter_settings_moved").length;
    const before = reads();
    await act(async () => {
      badge(2)!.click();
      await settle(5);
    });
    // Opening reads the list again.
    expect(reads()).toBe(before + 1);
    const list = document.querySelector('[role="dialog"][aria-label="移入本章的设定"]')!;
    expect([...list.querySelectorAll("li span")].map((s) => s.textContent)).toEqual(["林远 · 身份：剑客5", "林远 · 身份：剑客6"]);

    for (const label of ["林远 · 身份：剑客5：已写入", "林远 · 身份：剑客6：已写入"]) {
      await act(async () => {
        (document.querySelector(`button[aria-label="${label}"]`) as HTMLButtonElement).click();
        await settle(5);
      });
    }
    expect(ipc.calls.filter((c) => c.cmd === "chapter_setting_implemented").map((c) => c.args)).toEqual([
      { bookPath, kind: "field", id: 5, chapterId: 2, activeDraftId: 1 },
      { bookPath, kind: "link", id: 6, chapterId: 2, activeDraftId: 1 },
    ]);
    expect(badge(2)).toBeNull();
    expect(badge(3)).not.toBeNull();
  });

  it("shows a refused mark as a notice and keeps the badge", async () => {
    const mounted = await mountWritePage(movedBook([item(5, 2)], "这项内容已经改动，请重新打开后再试"), bookPath);
    root = mounted.root;
    await act(async () => {
      badge(2)!.click();
      await settle(5);
    });
    await act(async () => {
      (document.querySelector('button[aria-label="林远 · 身份：剑客5：已写入"]') as HTMLButtonElement).click();
      await settle(5);
    });
    expect(useAppStore.getState().toast?.text).toBe("这项内容已经改动，请重新打开后再试");
    expect(badge(2)).not.toBeNull();
  });

  it("shows a failed read as a notice", async () => {
    const handlers = movedBook([]);
    handlers.chapter_settings_moved = () => Promise.reject("读写书籍文件时出错：disk I/O error");
    const mounted = await mountWritePage(handlers, bookPath);
    root = mounted.root;
    expect(useAppStore.getState().toast?.text).toBe("读写书籍文件时出错：disk I/O error");
  });

  it("keeps one badge function through the mount and a read that finds nothing moved", async () => {
    const ipc = installFakeIpc({ chapter_settings_moved: () => [] });
    const seen = new Set<unknown>();
    const volumes: CatalogueVolume[] = [];
    let renders = 0;
    function Probe() {
      renders++;
      seen.add(useMovedSettings(bookPath, volumes));
      return null;
    }
    const container = document.createElement("div");
    root = createRoot(container);
    await act(async () => {
      root!.render(<Probe />);
      await settle(10);
    });
    expect(ipc.commands()).toContain("chapter_settings_moved");
    expect(renders).toBe(1);
    expect(seen.size).toBe(1);
  });
});
