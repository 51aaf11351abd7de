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
import { useChapterTitles } from "./chapterTitles";

type Span = { fromOrdinal: number; toOrdinal: number };
const titleReads = (ipc: FakeIpc) =>
  ipc.calls
    .filter((c) => c.cmd === "relations_read_titles")
    .map((c) => c.args as Span)
    .map(({ fromOrdinal, toOrdinal }) => ({ fromOrdinal, toOrdinal }));

beforeEach(() => freshRelationsWindow());
afterEach(() => unmountRelations());

describe("chapter titles the map read leaves out", () => {
  it("sends no whole title list on the first visit and still speaks the slider's chapter by title", async () => {
    const ipc = await mountRelations(baseRead, {});
    expect(ipc.commands().filter((c) => c === "relations_read_columns" || c === "relations_read" || c === "list_volume_titles")).toEqual([]);
    expect(ipc.commands()).toContain("relations_read_map");
    const slider = document.querySelector<HTMLInputElement>('input[aria-label="截至章节"]')!;
    expect(slider.getAttribute("aria-valuetext")).toMatch(/^第3章/);
    // The first frame names one chapter: only its title is read.
    expect(titleReads(ipc)).toEqual([{ fromOrdinal: 3, toOrdinal: 3 }]);
  });

  it("reads only the chapter first named, then a window around each chapter the user moves to", async () => {
    unmountRelations();
    const titled = Array.from({ length: 200 }, (_, i) => chapter(i + 1, i + 1));
    const lean: RelationChapter[] = titled.map((c) => ({ ...c, title: "" }));
    const ipc = installFakeIpc({ relations_read_titles: (args) => titlesRead({ ...baseRead, chapters: titled }, args as Span) });
    const Probe = ({ at }: { at: number }) => <output>{useChapterTitles(book.path, [lean[at]])[0]?.title}</output>;
    const { root, container } = attachRoot();
    const show = (at: number) =>
      act(async () => {
        root.render(<Probe at={at} />);
        await settle(30);
      });
    await show(199);
    expect(container.textContent).toBe("第200章");
    expect(titleReads(ipc)).toEqual([{ fromOrdinal: 200, toOrdinal: 200 }]);
    await show(189);
    expect(container.textContent).toBe("第190章");
    await show(160);
    // The move to 190 read 140…240; 161 lies inside it and reads nothing more.
    expect(container.textContent).toBe("第161章");
    expect(titleReads(ipc)).toEqual([
      { fromOrdinal: 200, toOrdinal: 200 },
      { fromOrdinal: 140, toOrdinal: 240 },
    ]);
    detachRoot(root, container);
  });

  it("shows both ends of the scan dialog's range by title on a long book, reading each alone", async () => {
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
    expect(titleReads(ipc)).toEqual([
      { fromOrdinal: 1, toOrdinal: 1 },
      { fromOrdinal: 3000, toOrdinal: 3000 },
    ]);
    detachRoot(root, container);
  });
});
