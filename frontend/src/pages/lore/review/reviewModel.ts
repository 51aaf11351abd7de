import type { AcceptItem, ArcProposalGroup, CandidateField, CandLink, ChangeReview, ConfirmInput, EntitySummary, PendingCandidate } from "../../../bridge/api";
import { typeLabel } from "../loreList";

/**
 * The review of an organise run's results as plain data: what the author's
 * merges, attachments and type changes make of each candidate, the sections
 * and their trees, the confirmation record, and the texts of the entries.
 * Everything is computed from maps built once per state, so a list of
 * thousands of candidates stays linear.
 */

/** A card of the book a candidate can be attached to. */
export type CardRef = Pick<EntitySummary, "id" | "name" | "type">;

/** What a type change puts in place of a candidate's own data. */
export interface TypeOverride {
  type: string;
  notes: string;
  fields: CandidateField[];
  links: CandLink[];
}

export interface Decisions {
  /** Candidate id → the candidate it was merged into (always the final target). */
  merges: ReadonlyMap<number, number>;
  attachments: ReadonlyMap<number, CardRef>;
  overrides: ReadonlyMap<number, TypeOverride>;
  /** Candidate id → the conflict keys to overwrite. */
  conflicts: ReadonlyMap<number, readonly string[]>;
}

export const EXISTING = "existing";
const BUILT_IN_ORDER = ["person", "place", "item", "ability", "faction", "rule", "other"];
const MAX_DEPTH = 4;

export const trimmed = (s: string) => s.replace(/^[\s\u3000]+|[\s\u3000]+$/gu, "");
const blank = (s: string) => trimmed(s) === "";

/** The section title of a section key. */
export function sectionTitle(key: string): string {
  if (key === EXISTING) return "补充到已有设定";
  if (BUILT_IN_ORDER.includes(key) || key.startsWith("custom:")) return typeLabel(key);
  return "其他";
}

export interface Effective {
  type: string;
  notes: string;
  fields: CandidateField[];
  links: CandLink[];
}

export interface MergedData {
  fields: CandidateField[];
  links: CandLink[];
  parent: string;
}

/** Everything the page derives from the loaded candidates and the decisions. */
export class CandidateBook {
  readonly byId = new Map<number, PendingCandidate>();
  /** Target id → the candidates merged into it, in list order. */
  private readonly absorbedBy = new Map<number, PendingCandidate[]>();
  private readonly cache = { names: new Map<number, string[]>(), effective: new Map<number, Effective>() };
  readonly pending: PendingCandidate[];

  constructor(
    readonly candidates: readonly PendingCandidate[],
    readonly decisions: Decisions,
  ) {
    for (const c of candidates) this.byId.set(c.id, c);
    for (const c of candidates) {
      const target = decisions.merges.get(c.id);
      if (target === undefined) continue;
      const list = this.absorbedBy.get(target) ?? [];
      list.push(c);
      this.absorbedBy.set(target, list);
    }
    this.pending = candidates.filter((c) => !decisions.merges.has(c.id));
  }

  absorbed(c: PendingCandidate): PendingCandidate[] {
    return this.absorbedBy.get(c.id) ?? [];
  }

  sectionOf(c: PendingCandidate): string {
    return c.existing || this.decisions.attachments.has(c.id) ? EXISTING : c.type;
  }

  effective(c: PendingCandidate): Effective {
    const hit = this.cache.effective.get(c.id);
    if (hit) return hit;
    const override = this.decisions.overrides.get(c.id);
    const e: Effective = override
      ? override
      : c.existing
        ? { type: c.existing.type, notes: "", fields: c.existing.newFields, links: c.existing.newLinks }
        : { type: c.type, notes: c.brief, fields: c.fields, links: c.links };
    this.cache.effective.set(c.id, e);
    return e;
  }

  /** Its name and aliases, then those of the candidates merged into it, each once. */
  mergedNames(c: PendingCandidate): string[] {
    const hit = this.cache.names.get(c.id);
    if (hit) return hit;
    const names = unique([c.name, ...c.aliases, ...this.absorbed(c).flatMap((m) => [m.name, ...m.aliases])]);
    this.cache.names.set(c.id, names);
    return names;
  }

  aliasesToSend(c: PendingCandidate): string[] {
    const own = c.existing ? c.existing.newAliases.filter((a) => a !== c.name) : c.aliases;
    const out = unique(own);
    const seen = new Set(out);
    for (const m of this.absorbed(c))
      for (const n of [m.name, ...m.aliases])
        if (n !== c.name && !seen.has(n)) {
          seen.add(n);
          out.push(n);
        }
    return out;
  }

  mergedData(c: PendingCandidate): MergedData {
    const own = this.effective(c);
    const names = new Set(this.mergedNames(c));
    const fields = [...own.fields];
    const links = [...own.links];
    const keys = new Set(fields.map((f) => f.key));
    const linkKeys = new Set(links.map((l) => `${l.field}\n${l.name}`));
    let parent = this.decisions.overrides.has(c.id) ? "" : c.parentName;
    for (const m of this.absorbed(c)) {
      const e = this.effective(m);
      if (e.type !== own.type) continue;
      for (const f of e.fields)
        if (!keys.has(f.key)) {
          keys.add(f.key);
          fields.push(f);
        }
      for (const l of e.links) {
        const key = `${l.field}\n${l.name}`;
        if (linkKeys.has(key)) continue;
        linkKeys.add(key);
        links.push(l);
      }
      if (parent === "" && !this.decisions.overrides.has(m.id)) parent = m.parentName;
    }
    return { fields, links: links.filter((l) => !names.has(l.name)), parent: names.has(parent) ? "" : parent };
  }

  /** The candidate the author would keep in place of `c`, when the run grouped them. */
  sameGroupSuggestion(c: PendingCandidate, groups: ReadonlyMap<number, PendingCandidate[]>): PendingCandidate | null {
    if (c.sameGroup === null || this.decisions.merges.has(c.id)) return null;
    const members = groups.get(c.sameGroup) ?? [];
    if (members.length < 2) return null;
    let best = members[0];
    for (const m of members) if (m.count > best.count || (m.count === best.count && m.id < best.id)) best = m;
    return best.id === c.id ? null : best;
  }

  /** The pending candidates by their group number. */
  groups(): Map<number, PendingCandidate[]> {
    const out = new Map<number, PendingCandidate[]>();
    for (const c of this.pending) {
      if (c.sameGroup === null) continue;
      const list = out.get(c.sameGroup) ?? [];
      list.push(c);
      out.set(c.sameGroup, list);
    }
    return out;
  }

  private names: Map<string, PendingCandidate> | null = null;

  /** The first pending candidate that goes by a name. */
  named(name: string): PendingCandidate | undefined {
    if (!this.names) {
      this.names = new Map();
      for (const c of this.pending) for (const n of this.mergedNames(c)) if (!this.names.has(n)) this.names.set(n, c);
    }
    return this.names.get(name);
  }

  /** The summed occurrence count of a candidate and those merged into it. */
  count(c: PendingCandidate): number {
    return this.absorbed(c).reduce((n, m) => n + m.count, c.count);
  }
}

function unique(list: readonly string[]): string[] {
  return [...new Set(list)];
}

export interface Section {
  key: string;
  title: string;
  rows: TreeRow[];
}

export interface TreeRow {
  candidate: PendingCandidate;
  depth: number;
  /** The parent the entry is shown under; null for a root. */
  parent: PendingCandidate | null;
  children: PendingCandidate[];
}

/** The sections in their order, each the tree of its pending candidates. */
export function buildSections(book: CandidateBook): Section[] {
  const bySection = new Map<string, PendingCandidate[]>();
  for (const c of book.pending) {
    const key = book.sectionOf(c);
    const list = bySection.get(key) ?? [];
    list.push(c);
    bySection.set(key, list);
  }
  const order = [EXISTING, ...BUILT_IN_ORDER].filter((k) => bySection.has(k));
  for (const k of bySection.keys()) if (!order.includes(k)) order.push(k);
  return order.map((key) => ({ key, title: sectionTitle(key), rows: sectionTree(book, bySection.get(key) ?? []) }));
}

/** Section keys in section order, without building the trees. */
export function sectionKeys(book: CandidateBook): string[] {
  const seen = new Set<string>();
  for (const c of book.pending) seen.add(book.sectionOf(c));
  const order = [EXISTING, ...BUILT_IN_ORDER].filter((k) => seen.has(k));
  for (const k of seen) if (!order.includes(k)) order.push(k);
  return order;
}

/** The candidate of the same section that `c` hangs under, if any. */
function parentCandidates(book: CandidateBook, list: PendingCandidate[]): Map<number, PendingCandidate> {
  // Name → the candidates of the section whose merged names hold it, in list order.
  const holders = new Map<string, PendingCandidate[]>();
  for (const c of list)
    for (const n of book.mergedNames(c)) {
      const h = holders.get(n) ?? [];
      h.push(c);
      holders.set(n, h);
    }
  const out = new Map<number, PendingCandidate>();
  for (const c of list) {
    const parent = book.mergedData(c).parent;
    if (parent === "") continue;
    const type = book.effective(c).type;
    const hit = (holders.get(parent) ?? []).find((p) => p.id !== c.id && book.effective(p).type === type);
    if (hit) out.set(c.id, hit);
  }
  return out;
}

function sectionTree(book: CandidateBook, list: PendingCandidate[]): TreeRow[] {
  const parentOf = parentCandidates(book, list);
  // A candidate whose chain of parents comes back to it is shown as a root.
  const inCycle = (c: PendingCandidate) => {
    const seen = new Set<number>();
    for (let p = parentOf.get(c.id); p; p = parentOf.get(p.id)) {
      if (p.id === c.id) return true;
      if (seen.has(p.id)) return false;
      seen.add(p.id);
    }
    return false;
  };
  const shownParent = new Map<number, PendingCandidate>();
  for (const c of list) {
    const p = parentOf.get(c.id);
    if (p && !inCycle(c)) shownParent.set(c.id, p);
  }
  const children = new Map<number, PendingCandidate[]>();
  for (const c of list) {
    const p = shownParent.get(c.id);
    if (!p) continue;
    const k = children.get(p.id) ?? [];
    k.push(c);
    children.set(p.id, k);
  }
  const rows: TreeRow[] = [];
  const walk = (c: PendingCandidate, depth: number) => {
    const kids = children.get(c.id) ?? [];
    rows.push({ candidate: c, depth: Math.min(depth, MAX_DEPTH), parent: shownParent.get(c.id) ?? null, children: kids });
    for (const k of kids) walk(k, depth + 1);
  };
  for (const c of list) if (!shownParent.has(c.id)) walk(c, 0);
  return rows;
}

/** The lines a type change writes into the notes: the fields, then the links grouped by field. */
export function dataLines(fields: readonly CandidateField[], links: readonly CandLink[]): string {
  const lines: string[] = [];
  for (const f of fields) {
    const key = trimmed(f.key);
    const value = trimmed(f.value);
    if (value === "") continue;
    lines.push(key === "" ? value : `${key}：${value}`);
  }
  const byField = new Map<string, string[]>();
  for (const l of links) {
    const label = trimmed(l.label);
    const list = byField.get(l.field) ?? [];
    list.push(label === "" ? l.name : `${l.name}（${label}）`);
    byField.set(l.field, list);
  }
  for (const [field, names] of byField) lines.push(`${trimmed(field)}：${names.join("、")}`);
  return lines.join("；");
}

/** The override a type change makes: the old data moves into the notes. */
export function typeChange(e: Effective, type: string): TypeOverride {
  const lines = dataLines(e.fields, e.links);
  const notes = lines === "" ? e.notes : blank(e.notes) ? lines : `${e.notes}\n${lines}`;
  return { type, notes, fields: [], links: [] };
}

export interface Picks {
  candidates: ReadonlySet<number>;
  changes: ReadonlySet<number>;
  seenSections: ReadonlySet<string>;
  changesSeen: boolean;
}

/** The decisions on candidates and changes as the confirm command takes them. */
export function confirmInput(book: CandidateBook, picks: Picks, changes: readonly ChangeReview[]): ConfirmInput {
  const accept: AcceptItem[] = [];
  const reject: number[] = [];
  for (const c of book.pending) {
    const absorbed = book.absorbed(c).map((m) => m.id);
    if (picks.candidates.has(c.id)) accept.push(acceptItem(book, c, absorbed));
    else if (picks.seenSections.has(book.sectionOf(c))) reject.push(c.id, ...absorbed);
  }
  return {
    accept,
    reject,
    acceptChanges: changes.filter((ch) => picks.changes.has(ch.id)).map((ch) => ch.id),
    rejectChanges: picks.changesSeen ? changes.filter((ch) => !picks.changes.has(ch.id)).map((ch) => ch.id) : [],
  };
}

function acceptItem(book: CandidateBook, c: PendingCandidate, absorbed: number[]): AcceptItem {
  const attached = book.decisions.attachments.get(c.id);
  const e = book.effective(c);
  const data = book.mergedData(c);
  const aliases = book.aliasesToSend(c);
  const item: AcceptItem = {
    candidateId: c.id,
    absorbed,
    entityId: c.existing?.id ?? attached?.id ?? null,
    type: attached?.type ?? e.type,
    name: c.name,
    aliases: attached ? [c.name, ...aliases] : aliases,
    notes: e.notes,
    fields: data.fields.map(plainField),
    links: data.links,
    parent: data.parent,
  };
  const ticked = book.decisions.conflicts.get(c.id) ?? [];
  const replace = (c.existing?.conflicts ?? []).filter((k) => ticked.includes(k.key)).map((k) => ({ key: k.key, value: k.new }));
  if (replace.length > 0) item.replace = replace;
  return item;
}

const plainField = (f: CandidateField): CandidateField => ({
  key: f.key,
  value: f.value,
  fromChapter: f.fromChapter ?? null,
  untilChapter: f.untilChapter ?? null,
});

// ---- texts of the entries ----------------------------------------------------------

export function arcEntryText(p: ArcProposalGroup): { range: string; move: string } {
  const n = p.chapterIds.length;
  const range = n > 1 ? `${p.firstTitle} — ${p.lastTitle}（${n} 章）` : p.firstTitle;
  const to = p.toSub === "" ? p.toTop : `${p.toTop} · ${p.toSub}`;
  return { range, move: `「${p.fromLabel === "" ? "没有篇章" : p.fromLabel}」改成「${to}」` };
}

export function changeLine(ch: ChangeReview): string {
  const field = ch.target === "" ? ch.field : `${ch.field}（${ch.target}）`;
  return `${field}：${ch.old} → ${ch.new}（${ch.chapterTitle}起）`;
}

export function verdictLabel(verdict: string | null): string {
  if (verdict === "changed") return "确实变了";
  if (verdict === "false") return "可能是假消息";
  return "？拿不准";
}

export interface ConfirmCounts {
  created: number;
  updated: number;
  changes: number;
  arcs: number;
}

export function confirmToast(n: ConfirmCounts, arcError: string | null): string {
  const parts = [
    n.created ? `加入了 ${n.created} 个设定` : "",
    n.updated ? `补充了 ${n.updated} 个已有设定` : "",
    n.changes ? `记下了 ${n.changes} 处资料变化` : "",
    n.arcs ? `调整了 ${n.arcs} 章的篇章` : "",
  ].filter(Boolean);
  const head = parts.length ? `已${parts.join("，")}` : "这次没有加入设定";
  return arcError === null ? head : `${head}；篇章调整没改成：${arcError}`;
}

/** The review's one line under the header. */
export function headLine(candidates: number, changes: number): string {
  if (candidates > 0) return `AI 从正文里找到 ${candidates} 个设定。勾选要留下的，加进设定库后就能在正文里标出来。出现次数少的默认没勾。`;
  if (changes > 0) return "AI 按章节顺序比较，发现有些资料前后不一样，看一眼再决定。";
  return "AI 重新整理了篇章，有几处想改，看一眼再决定。";
}

/** The names an existing or attached card would gain. */
export function gainedNames(book: CandidateBook, c: PendingCandidate): string[] {
  const send = book.aliasesToSend(c);
  return c.existing ? unique([...c.existing.newAliases, ...send]) : unique([c.name, ...send]);
}

/** The hierarchy tooltip: the chain of parents, the candidate, its children. */
export function hierarchyText(book: CandidateBook, row: TreeRow, cardNames: ReadonlySet<string>): string {
  const chain: string[] = [];
  const seen = new Set<number>([row.candidate.id]);
  let name = book.mergedData(row.candidate).parent;
  let parent: PendingCandidate | undefined = row.parent ?? undefined;
  while (name !== "" && chain.length < 20) {
    if (!parent) {
      chain.unshift(cardNames.has(name) ? `${name}（设定库里已有）` : name);
      break;
    }
    if (seen.has(parent.id)) break;
    seen.add(parent.id);
    chain.unshift(parent.name);
    name = book.mergedData(parent).parent;
    parent = name === "" ? undefined : book.named(name);
  }
  const lines = [...chain, `· ${row.candidate.name}`];
  if (row.children.length) lines.push(`下级：${row.children.map((k) => k.name).join("、")}`);
  return lines.join("\n");
}
