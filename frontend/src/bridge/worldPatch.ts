// What one step changed on the board, as world_patch takes it: the shapes and ties put (in place by id, or
// added at the end), the ids removed, and the map when it changed. A change a patch cannot say exactly (eras,
// kept looks, a new order, a record without an id) answers null and the page sends the whole document.
// The board's shape is spelled out here, not imported, since the wire module imports this one.

interface ListPatch<T> {
  put?: T[];
  remove?: string[];
}

/** What of a board document a patch looks at. */
export interface PatchableBoard {
  version: number;
  map: unknown;
  eras: unknown;
  versions: unknown;
  features: { id: string }[];
  ties: { id: string }[];
}

export interface WorldPatch<D extends PatchableBoard = PatchableBoard> {
  features?: ListPatch<D["features"][number]>;
  ties?: ListPatch<D["ties"][number]>;
  map?: D["map"];
}

/** Equal as JSON text would be: a key holding undefined counts as absent. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((item, i) => sameJson(item, other[i]));
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = (o: Record<string, unknown>) => Object.keys(o).filter((k) => o[k] !== undefined);
  const kx = keys(x);
  if (kx.length !== keys(y).length) return false;
  return kx.every((k) => Object.prototype.hasOwnProperty.call(y, k) && sameJson(x[k], y[k]));
}

/** Null when `after` is not `before` with records put by id, removed, and new ones added at the end. */
function listPatch<T extends { id: string }>(before: T[], after: T[]): ListPatch<T> | null | undefined {
  if (before === after) return undefined;
  if (!Array.isArray(before) || !Array.isArray(after)) return null;
  const ids = (list: T[]) => {
    const out = new Map<string, T>();
    for (const record of list) {
      if (typeof record?.id !== "string" || out.has(record.id)) return null;
      out.set(record.id, record);
    }
    return out;
  };
  const old = ids(before);
  const now = ids(after);
  if (!old || !now) return null;
  // The kept records stay in their order, before every added one.
  const kept = before.filter((record) => now.has(record.id));
  if (kept.some((record, i) => after[i].id !== record.id)) return null;
  const put = after.filter((record, i) => i >= kept.length || !sameJson(old.get(record.id), record));
  const remove = before.filter((record) => !now.has(record.id)).map((record) => record.id);
  if (put.length === 0 && remove.length === 0) return undefined;
  return { ...(put.length ? { put } : {}), ...(remove.length ? { remove } : {}) };
}

export function worldPatchOf<D extends PatchableBoard>(before: D | null, after: D | null): WorldPatch<D> | null {
  if (!before || !after || before === after) return before && after ? {} : null;
  if (before.version !== after.version || !sameJson(before.eras, after.eras)) return null;
  if (!sameJson(before.versions, after.versions)) return null;
  const features = listPatch(before.features, after.features);
  const ties = listPatch(before.ties, after.ties);
  if (features === null || ties === null) return null;
  const patch: WorldPatch<D> = {};
  if (features) patch.features = features;
  if (ties) patch.ties = ties;
  if (!sameJson(before.map, after.map)) patch.map = after.map;
  return patch;
}

function applyList<T extends { id: string }>(list: T[], change: ListPatch<T> | undefined): T[] {
  if (!change) return list;
  const gone = new Set(change.remove ?? []);
  const put = new Map((change.put ?? []).map((record) => [record.id, record]));
  const kept = list.filter((record) => !gone.has(record.id)).map((record) => put.get(record.id) ?? record);
  const known = new Set(list.map((record) => record.id));
  return [...kept, ...(change.put ?? []).filter((record) => !known.has(record.id))];
}

/** The document a patch makes of `doc`, as the host applies it. */
export function applyWorldPatch<D extends PatchableBoard>(doc: D, patch: WorldPatch<D>): D {
  return {
    ...doc,
    map: patch.map ?? doc.map,
    features: applyList(doc.features, patch.features),
    ties: applyList(doc.ties, patch.ties),
  };
}
