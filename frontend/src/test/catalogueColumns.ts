// The catalogue in columns as the host writes it, from the volumes a test
// gives as list_volumes would answer them.
import type { CatalogueColumns } from "../bridge/catalogueColumns";
import type { CatalogueVolume } from "../bridge/wireChapters";

const STATUS_DIGITS: Record<string, string> = { new: "0", modified: "1", clean: "2" };

/** `volumes` as list_catalogue_columns answers them. */
export function catalogueColumnsOf(volumes: CatalogueVolume[]): CatalogueColumns {
  const chapters = volumes.flatMap((v) => v.chapters.map((c) => ({ c, volume: v.id })));
  const script = chapters.some(({ c }) => c.scriptScenes !== undefined);
  return {
    volumes: volumes.map((v) => ({ id: v.id, title: v.title, count: v.chapters.length })),
    ids: chapters.map(({ c }, i) => c.id - (i === 0 ? 0 : chapters[i - 1].c.id)),
    titles: chapters.map(({ c }) => c.title),
    wordCounts: chapters.map(({ c }) => c.wordCount),
    statuses: chapters.map(({ c }) => STATUS_DIGITS[c.changeStatus]).join(""),
    arcIds: chapters.map(({ c }) => c.arcId ?? 0),
    strays: chapters.flatMap(({ c, volume }, i): [number, number | null][] => (c.volumeId !== volume ? [[i, c.volumeId]] : [])),
    adapted: chapters.flatMap(({ c }, i) => (c.hasAdaptations ? [i] : [])),
    scenes: script ? chapters.map(({ c }) => c.scriptScenes ?? []) : null,
  };
}
