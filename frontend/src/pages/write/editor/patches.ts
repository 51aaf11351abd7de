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
  const newer = new Map<number, PatchFields>();
  for (const [id, entry] of patches) {
    const fields: Record<string, unknown> = {};
    let any = false;
    for (const [key, { value, revision }] of entry) {
      if (revision <= above) continue;
      fields[key] = value;
      any = true;
    }
    if (any) newer.set(id, fields as PatchFields);
  }
  // Only the patched chapters are looked for, and the walk ends once each is found: a long catalogue is not copied.
  let left = newer.size;
  if (left === 0) return volumes;
  const same = (c: CatalogueChapter, fields: PatchFields) => (Object.keys(fields) as (keyof PatchFields)[]).every((key) => c[key] === fields[key]);
  let changed = false;
  const patched = volumes.map((v) => {
    let chapters: CatalogueChapter[] | null = null;
    for (let i = 0; left > 0 && i < v.chapters.length; i++) {
      const c = v.chapters[i];
      const fields = newer.get(c.id);
      if (!fields) continue;
      left -= 1;
      if (same(c, fields)) continue;
      chapters ??= v.chapters.slice();
      chapters[i] = { ...c, ...fields };
    }
    if (!chapters) return v;
    changed = true;
    return { ...v, chapters };
  });
  // A catalogue that says so already stays the same list, so it is not laid out again.
  return changed ? patched : volumes;
}
