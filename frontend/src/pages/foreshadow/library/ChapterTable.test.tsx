import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { settle } from "../../../test/fakeIpc";
import { ChapterTable } from "./ChapterTable";
import { buildLibraryModel, NOVEL_UNITS } from "./model";

let root: Root | null = null;
let container: HTMLElement;
beforeEach(() => {
  ({ container, root } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
});

const chapters = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({ id: from + i, volumeId: 1, title: `第${from + i}章`, wordCount: 1, changeStatus: "clean" as const, arcId: null }));

it("renders only the rows in view of a long draft and walks to its last chapter with End", async () => {
  const volumes: CatalogueVolume[] = [
    { id: 1, title: "上卷", chapters: chapters(1, 5000) },
    { id: 2, title: "下卷", chapters: chapters(5001, 5000) },
  ];
  const model = buildLibraryModel(volumes, { session: "", anchors: [], clues: [], reveals: [], links: [] });
  const onSelect = vi.fn();
  await act(async () => {
    root!.render(
      <ChapterTable model={model} units={NOVEL_UNITS} script={false} selected={null} marks={{ clue: new Set(), reveal: new Set() }} onSelect={onSelect} />,
    );
    await settle();
  });
  const cells = () => [...container.querySelectorAll<HTMLButtonElement>(".fl-cell")];
  expect(cells().length).toBeGreaterThan(0);
  expect(cells().length).toBeLessThan(300);
  expect(cells()[0].getAttribute("aria-label")).toBe("第 1 章，已揭示 0 处，未揭示 0 条");
  await act(async () => {
    cells()[0].dispatchEvent(new KeyboardEvent("keydown", { key: "End", bubbles: true }));
    await settle();
  });
  const last = container.querySelector<HTMLButtonElement>('[data-chapter="10000"]');
  expect(last).not.toBeNull();
  expect(document.activeElement).toBe(last);
  expect(cells().length).toBeLessThan(300);
  await act(async () => {
    last!.click();
    await settle();
  });
  expect(onSelect).toHaveBeenCalledWith(10000);
});
