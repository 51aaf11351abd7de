// What the person and pair previews of the map say.
import type { RelationChapter, RelationPairState } from "../../../bridge/wireRelations";
import { holdsAt, identityOf, pairWords, trimText, type IdentitySpan, type MapPair } from "../relationModel";

export interface PersonPreviewRow {
  pairKey: string;
  other: string;
  kinds: string;
}

export interface PersonPreview {
  name: string;
  storyRole: string;
  factions: string[];
  direct: string;
  rows: PersonPreviewRow[];
}

/** Name, story role, faction membership, "{n} 条直连" and one row per pair shown. */
export function personPreview(key: string, person: { name: string; storyRole?: string }, shown: MapPair[], factions: string[]): PersonPreview {
  const rows: PersonPreviewRow[] = [];
  for (const p of shown) {
    if (p.pair.a.key !== key && p.pair.b.key !== key) continue;
    rows.push({ pairKey: p.pair.key, other: p.pair.a.key === key ? p.pair.b.name : p.pair.a.name, kinds: pairWords(p) });
  }
  return { name: person.name, storyRole: person.storyRole ?? "", factions, direct: `${rows.length} 条直连`, rows };
}

export interface PairPreviewRow {
  kind: string;
  source: IdentitySpan["source"];
  /** "第 {n} {unit}起" or "开篇", and " 至第 {n} {unit}" when it ends. */
  when: string;
  statements: string[];
}

/**
 * One row per identity relation of the pair that holds at the ordinal, with
 * the statements ("{b}是{a}的{label}") that set it up.
 */
export function pairPreview(
  pair: RelationPairState,
  spans: IdentitySpan[],
  ordinal: number,
  byId: Map<number, RelationChapter>,
  unit: string,
): PairPreviewRow[] {
  const nameOf = (key: string) => (key === pair.a.key ? pair.a.name : pair.b.name);
  const ordinalOf = (id: number | null) => (id === null ? 0 : (byId.get(id)?.ordinal ?? null));
  const said: { kind: string; card: boolean; from: number; source: IdentitySpan["source"]; text: string }[] = [];
  const say = (label: string, holder: string, other: string, from: number | null, source: IdentitySpan["source"], card = false) => {
    if (from === null) return;
    const id = identityOf(label);
    const text = trimText(label) === "" ? "" : `${nameOf(other)}是${nameOf(holder)}的${trimText(label)}`;
    if (id) said.push({ kind: id.kind, card: false, from, source, text });
    else if (card) said.push({ kind: trimText(label), card: true, from, source, text });
  };
  for (const change of pair.changes) {
    if (change.kind !== "identity") continue;
    const [holder, other] = change.direction === "bToA" ? [pair.b.key, pair.a.key] : [pair.a.key, pair.b.key];
    say(change.label, holder, other, ordinalOf(change.chapterId), "正文");
  }
  for (const edit of pair.authorEdits)
    for (const link of edit.links ?? []) {
      if (link.field !== "关系" && link.field !== "角色关系") continue;
      const holder = pair.a.entityId === link.entityId ? pair.a.key : pair.b.key;
      say(
        link.label,
        holder,
        holder === pair.a.key ? pair.b.key : pair.a.key,
        link.fromChapter === null ? 0 : ordinalOf(link.fromChapter),
        edit.chapterId === null ? "设定" : "作者设定",
        true,
      );
    }
  return spans
    .filter((s) => holdsAt(s, ordinal))
    .map((s) => ({
      kind: s.said && s.kind === "" ? "未有依据" : s.kind,
      source: s.source,
      when: (s.from === 0 ? "开篇" : `第 ${s.from} ${unit}起`) + (s.until === null ? "" : ` 至第 ${s.until} ${unit}`),
      statements: [
        ...new Set(
          said.filter((x) => x.kind === s.kind && x.card === !!s.said && x.from === s.from && x.source === s.source && x.text !== "").map((x) => x.text),
        ),
      ],
    }));
}
