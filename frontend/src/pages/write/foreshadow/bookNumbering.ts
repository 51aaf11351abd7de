// The numbers of a book's chapters in reading order, built on the first
// lookup: the write page's first frame needs only whether there is a chapter,
// and a long book's whole map costs more than the rest of that frame's notes.
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import { flatChapters } from "../catalogue";
import type { ChapterNumbering } from "./tracking";

type Entry = { number: number; title: string };

export class BookNumbering implements ChapterNumbering {
  private built: Map<number, Entry> | null = null;
  readonly size: number;

  constructor(private readonly volumes: readonly CatalogueVolume[]) {
    this.size = volumes.reduce((n, v) => n + v.chapters.length, 0);
  }

  private map(): Map<number, Entry> {
    if (this.built) return this.built;
    return (this.built = new Map(flatChapters(this.volumes).map((c, i) => [c.id, { number: i + 1, title: c.title }])));
  }

  /** Whether the map was built; for tests of what a first frame builds. */
  get isBuilt(): boolean {
    return this.built !== null;
  }

  get(id: number): Entry | undefined {
    return this.map().get(id);
  }
  has(id: number): boolean {
    return this.map().has(id);
  }
  forEach(fn: (value: Entry, key: number, map: ReadonlyMap<number, Entry>) => void): void {
    this.map().forEach((value, key) => fn(value, key, this));
  }
  entries() {
    return this.map().entries();
  }
  keys() {
    return this.map().keys();
  }
  values() {
    return this.map().values();
  }
  [Symbol.iterator]() {
    return this.map()[Symbol.iterator]();
  }
}
