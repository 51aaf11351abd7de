import type { CatalogueChapter, CatalogueVolume } from "../../../bridge/api";

export type PatchFields = Partial<Pick<CatalogueChapter, "wordCount" | "changeStatus" | "title">>;

/** Per chapter, each field the page changed locally with the page counter's value at that change. */
export type LocalPatches = Map<number, Map<keyof PatchFields, { value: unknown; revision: number }>>;

export function recordPatch(patches: LocalPatches, chapterId: number, fields: PatchFields, revision: number): void {
  const entry = patches.get(chapterId) ?? new Map();
  for (const [key, value] of Object.entries(fields) as [keyof PatchFields, unknown][]) {
    if (value !== undefined) entry.set(key, { value, revision });
  }
  patches.set(chapterId, entry);
}

/**
 * The catalogue with every local change newer than `above` applied: a reload
 * that began before a save answered still shows what that save changed.
 */
export function applyPatches(volumes: CatalogueVolume[], patches: LocalPatches, above: number): CatalogueVolume[] {
  const newer = (id: number): PatchFields | null => {
    const entry = patches.get(id);
    if (!entry) return null;
    const fields: Record<string, unknown> = {};
    for (const [key, { value, revision }] of entry) if (revision > above) fields[key] = value;
    return Object.keys(fields).length > 0 ? (fields as PatchFields) : null;
  };
  const same = (c: CatalogueChapter, fields: PatchFields) => (Object.keys(fields) as (keyof PatchFields)[]).every((key) => c[key] === fields[key]);
  let any = false;
  const patched = volumes.map((v) => {
    let changed = false;
    const chapters = v.chapters.map((c) => {
      const fields = newer(c.id);
      if (!fields || same(c, fields)) return c;
      changed = true;
      return { ...c, ...fields };
    });
    any ||= changed;
    return changed ? { ...v, chapters } : v;
  });
  // A catalogue that says so already stays the same list, so it is not laid out again.
  return any ? patched : volumes;
}
