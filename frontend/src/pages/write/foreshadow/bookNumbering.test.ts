import { describe, expect, it } from "vitest";
import type { CatalogueChapter, CatalogueVolume } from "../../../bridge/wireChapters";
import { BookNumbering } from "./bookNumbering";

const chapter = (id: number, title: string) => ({ id, title }) as CatalogueChapter;
const volumes: CatalogueVolume[] = [
  { id: 1, title: "上卷", chapters: [chapter(30, "起"), chapter(10, "承")] },
  { id: 2, title: "空卷", chapters: [] },
  { id: 3, title: "下卷", chapters: [chapter(20, "转")] },
];

describe("a book's chapter numbering", () => {
  it("numbers the chapters in reading order across volumes", () => {
    const numbering = new BookNumbering(volumes);
    expect(numbering.get(30)).toEqual({ number: 1, title: "起" });
    expect(numbering.get(10)).toEqual({ number: 2, title: "承" });
    expect(numbering.get(20)).toEqual({ number: 3, title: "转" });
    expect(numbering.has(40)).toBe(false);
    expect([...numbering.keys()]).toEqual([30, 10, 20]);
  });

  it("tells how many chapters there are without building the map", () => {
    const numbering = new BookNumbering(volumes);
    expect(numbering.size).toBe(3);
    expect(new BookNumbering([{ id: 2, title: "空卷", chapters: [] }]).size).toBe(0);
    expect(numbering.isBuilt).toBe(false);
    numbering.has(10);
    expect(numbering.isBuilt).toBe(true);
  });
});
