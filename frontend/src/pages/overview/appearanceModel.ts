// The pure rules of the appearance map: labels, heat steps, counts per
// column, the people of a column, the arc bands and the row list. The page and
// its drawer render what these answer.
import type { ArcNode } from "../../bridge/wireChapters";
import type { OverviewColumn, OverviewRow, OverviewTable } from "../../bridge/wireHome";
import schema from "../lore/entity-schema.json";

export type Filter = "all" | "core" | "unseen";
export type SortKey = "chapters" | "first" | "last" | "total";

export const ROW_LIMIT = 30;
export const HUNDRED = 100;

export function columnLabel(column: Pick<OverviewColumn, "from" | "to">): string {
  return column.from === column.to ? String(column.from) : `${column.from}–${column.to}`;
}

export const spanOf = (column: Pick<OverviewColumn, "from" | "to">) => column.to - column.from + 1;

export function heatLevel(count: number, span: number): 0 | 1 | 2 | 3 {
  if (count <= 0) return 0;
  const r = count / Math.max(1, span);
  return r < 2 ? 1 : r < 6 ? 2 : 3;
}

export function rowCountsFor(row: OverviewRow, columns: readonly OverviewColumn[], table: Pick<OverviewTable, "columns" | "range">): number[] {
  // A block's appearances are those of its range: the table's own columns count from the cells.
  if (!row.appearances || (table.range && columns.some((c) => c.from < table.range!.from || c.to > table.range!.to))) {
    return columns.map((c) => {
      const at = table.columns.findIndex((t) => t.from === c.from && t.to === c.to);
      return at < 0 ? 0 : (row.cells[at] ?? 0);
    });
  }
  // Appearances ascend by ordinal, so each column is a binary-searched run.
  const list = row.appearances;
  return columns.map((c) => {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid][0] < c.from) lo = mid + 1;
      else hi = mid;
    }
    let sum = 0;
    for (let i = lo; i < list.length && list[i][0] <= c.to; i++) sum += list[i][1];
    return sum;
  });
}

export function firstLastAppearance(row: OverviewRow, table: Pick<OverviewTable, "columns" | "range">): { first?: number; last?: number } {
  if (table.range) return { first: row.first, last: row.last };
  if (row.appearances) return { first: row.appearances[0]?.[0], last: row.appearances.at(-1)?.[0] };
  const firstAt = row.cells.findIndex((n) => n > 0);
  let lastAt = -1;
  for (let i = row.cells.length - 1; i >= 0; i--)
    if (row.cells[i] > 0) {
      lastAt = i;
      break;
    }
  return { first: firstAt < 0 ? undefined : table.columns[firstAt]?.from, last: lastAt < 0 ? undefined : table.columns[lastAt]?.to };
}

export function columnPeople(table: OverviewTable, column: OverviewColumn): { row: OverviewRow; count: number }[] {
  return table.rows
    .map((row) => ({ row, count: rowCountsFor(row, [column], table)[0] }))
    .filter((p) => p.count > 0)
    .sort((a, b) => b.count - a.count);
}

/** One column per chapter when the titles came along, else the table's single-chapter columns. */
export function exactColumns(table: OverviewTable): OverviewColumn[] {
  if (!table.chapterTitles) return table.columns.filter((c) => c.from === c.to);
  const range = table.range;
  if (range) {
    return table.chapterTitles.map((title, i) => ({
      from: range.from + i,
      to: range.from + i,
      chapterIds: range.chapterIds[i] === undefined ? [] : [range.chapterIds[i]],
      arcIds: [range.arcIds[i] ?? null],
      firstTitle: title,
      lastTitle: title,
    }));
  }
  const ids: number[] = [];
  const arcs: (number | null)[] = [];
  for (const c of table.columns) {
    ids.push(...c.chapterIds);
    arcs.push(...c.arcIds);
  }
  return table.chapterTitles.map((title, i) => ({
    from: i + 1,
    to: i + 1,
    chapterIds: ids[i] === undefined ? [] : [ids[i]],
    arcIds: [arcs[i] ?? null],
    firstTitle: title,
    lastTitle: title,
  }));
}

export const hundredMode = (table: OverviewTable) => table.chapterTitles !== undefined && table.chapterCount > 120;
export const hundredBlock = (ordinal: number) => Math.floor((ordinal - 1) / HUNDRED);
export const blockCount = (chapterCount: number) => Math.max(1, Math.ceil(chapterCount / HUNDRED));
export const blockRange = (block: number, chapterCount: number) => ({
  start: block * HUNDRED + 1,
  end: Math.min(chapterCount, (block + 1) * HUNDRED),
});

/** The chapters the page reads for `position`: the whole draft (null), all of a short one, or one block of a hundred. */
export function wantedRange(position: { whole: boolean; block?: number }, chapterCount: number | null): { from: number; to: number } | null {
  if (position.whole) return null;
  if (chapterCount !== null && chapterCount <= 120) return { from: 1, to: Math.max(HUNDRED, chapterCount) };
  const count = chapterCount ?? HUNDRED;
  const { start, end } = blockRange(Math.min(position.block ?? 0, blockCount(count) - 1), count);
  return { from: start, to: end };
}

const personFields = (schema as unknown as Record<string, { key: string; importantValues?: string[] }[]>).person;
const CORE = new Set(personFields.find((d) => d.key === "角色定位")?.importantValues ?? []);
/** A story role that marks a lead person. */
export const isLeadRole = (role: string) => CORE.has(role.trim());
export const isCore = (row: OverviewRow) => isLeadRole(row.storyRole ?? "");

export const normalizeSearch = (text: string) => text.trim().normalize("NFKC").toLowerCase();

export interface RowQuery {
  hiddenMode: boolean;
  filter: Filter;
  search: string;
  sort: SortKey;
  aliases: (id: number) => readonly string[];
}

/** The rows that pass the page's mode, filter and search, in the chosen order. */
export function pickRows(table: OverviewTable, query: RowQuery): OverviewRow[] {
  const needle = normalizeSearch(query.search);
  const rows = table.rows.filter((row) => {
    if (query.hiddenMode) {
      if (!row.hidden) return false;
    } else {
      if (row.hidden && !needle) return false;
      if (query.filter === "unseen") {
        if (row.total !== 0) return false;
      } else if (row.total === 0 && !needle) return false;
      if (query.filter === "core" && !isCore(row)) return false;
    }
    if (!needle) return true;
    return [row.name, ...query.aliases(row.entityId)].some((n) => normalizeSearch(n).includes(needle));
  });
  const firstLast = new Map(rows.map((r) => [r.entityId, firstLastAppearance(r, table)]));
  const missingLast = (a: number | undefined, b: number | undefined, cmp: number) => (a === undefined ? (b === undefined ? 0 : 1) : b === undefined ? -1 : cmp);
  const order: Record<SortKey, (a: OverviewRow, b: OverviewRow) => number> = {
    total: (a, b) => b.total - a.total,
    chapters: (a, b) => b.chapters - a.chapters || b.total - a.total,
    first: (a, b) => {
      const x = firstLast.get(a.entityId)?.first;
      const y = firstLast.get(b.entityId)?.first;
      return missingLast(x, y, (x ?? 0) - (y ?? 0));
    },
    last: (a, b) => {
      const x = firstLast.get(a.entityId)?.last;
      const y = firstLast.get(b.entityId)?.last;
      return missingLast(x, y, (y ?? 0) - (x ?? 0));
    },
  };
  return rows.sort(order[query.sort]);
}

export function topArc(id: number | null, arcs: ReadonlyMap<number, ArcNode>): number | null {
  if (id === null) return null;
  const arc = arcs.get(id);
  if (!arc || arc.parentId === null) return id;
  return arcs.has(arc.parentId) ? arc.parentId : id;
}

export function mostFrequentArc(ids: readonly (number | null)[]): number | null {
  const seen = new Map<number, number>();
  let best: number | null = null;
  let bestCount = 0;
  for (const id of ids) {
    if (id === null) continue;
    const n = (seen.get(id) ?? 0) + 1;
    seen.set(id, n);
    if (n > bestCount) {
      best = id;
      bestCount = n;
    }
  }
  return best;
}

export interface ArcSegment {
  arcId: number;
  first: number;
  span: number;
}

export function arcSegments(values: readonly (number | null)[]): ArcSegment[] {
  const out: ArcSegment[] = [];
  values.forEach((v, i) => {
    if (v === null) return;
    const last = out.at(-1);
    if (last && last.arcId === v && last.first + last.span === i) last.span++;
    else out.push({ arcId: v, first: i, span: 1 });
  });
  return out;
}

export const arcColor = (color: number) => ((color % 10) + 10) % 10;

/** The two band rows over the shown columns: top arcs, then sub-arcs. */
export function arcBandRows(columns: readonly OverviewColumn[], arcs: readonly ArcNode[]): { top: ArcSegment[]; sub: ArcSegment[] } {
  const index = new Map(arcs.map((a) => [a.id, a]));
  const top = columns.map((c) => mostFrequentArc(c.arcIds.map((id) => topArc(id, index))));
  const sub = columns.map((c) => mostFrequentArc(c.arcIds.filter((id) => id !== null && index.get(id)?.parentId != null)));
  return { top: arcSegments(top), sub: arcSegments(sub) };
}

const LEADING_NUMBER = (unit: string) => new RegExp(`^第[0-9０-９零〇一二三四五六七八九十百千万两]+${unit}[\\s·．.、:：\\-—–]*`);

/** A chapter title without its own "第 N 章" prefix. */
export function titleWithoutNumber(title: string, unit: string): string {
  return title.replace(LEADING_NUMBER(unit), "");
}

export const zh = (n: number) => n.toLocaleString("zh-CN");
