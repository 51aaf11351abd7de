import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RelationChapter } from "../../bridge/wireRelations";
import { AiKeyGate } from "../../shell/AiKeyGate";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc } from "../../test/fakeIpc";
import { book } from "../../test/storeFixture";
import { baseRead, freshRelationsWindow, mountRelations, unmountRelations } from "./pair/pageMount";
import { chapter, titlesRead } from "./relationFixture";
import { ScanDialog } from "./ScanDialog";

type Span = { fromOrdinal: number; toOrdinal: number };
const titleReads = (ipc: FakeIpc) => ipc.calls.filter((c) => c.cmd === "relations_read_titles").map((c) => c.args as Span);

beforeEach(() => freshRelationsWindow());
afterEach(() => unmountRelations());

describe("chapter titles the map read leaves out", () => {
  it("sends no whole title list on the first visit and still speaks the slider's chapter by title", async () => {
    const ipc = await mountRelations(baseRead, {});
    expect(ipc.commands().filter((c) => c === "relations_read_columns" || c === "relations_read" || c === "list_volume_titles")).toEqual([]);
    expect(ipc.commands()).toContain("relations_read_map");
    const slider = document.querySelector<HTMLInputElement>('input[aria-label="截至章节"]')!;
    expect(slider.getAttribute("aria-valuetext")).toMatch(/^第3章/);
    expect(titleReads(ipc).length).toBeGreaterThan(0);
    for (const span of titleReads(ipc)) expect(span.toOrdinal - span.fromOrdinal).toBeLessThanOrEqual(100);
  });

  it("shows both ends of the scan dialog's range by title on a long book, reading a window around each", async () => {
    unmountRelations();
    const titled = Array.from({ length: 3000 }, (_, i) => chapter(i + 1, i + 1, { hasContent: true, status: "pending" }));
    const lean: RelationChapter[] = titled.map((c) => ({ ...c, title: "" }));
    const ipc = installFakeIpc({
      relations_scan_estimate: () => new Promise(() => undefined),
      relations_read_titles: (args) => titlesRead({ ...baseRead, chapters: titled }, args as Span),
    });
    const { root, container } = attachRoot();
    await act(async () => {
      root.render(
        <AiKeyGate checkAtStart={false}>
          <ScanDialog bookPath={book.path} chapters={lean} aiOn running={false} reread={vi.fn()} start={vi.fn()} onClose={vi.fn()} />
        </AiKeyGate>,
      );
      await settle(30);
    });
    const picks = [...document.querySelectorAll(".relscan-pick")].map((p) => p.textContent);
    expect(picks).toEqual(["第 1 章 · 第1章", "第 3000 章 · 第3000章"]);
    expect(titleReads(ipc).length).toBe(2);
    for (const span of titleReads(ipc)) expect(span.toOrdinal - span.fromOrdinal).toBeLessThanOrEqual(100);
    detachRoot(root, container);
  });
});
