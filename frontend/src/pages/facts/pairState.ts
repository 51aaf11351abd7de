import type { Affinity, FactsRelations, RelationAuthorEdit, RelationChange, RelationEvidence, RelationTrack } from "../../bridge/wireFacts";
import { activityClass, type Activity } from "./relationActivity";
import { LEVELS, LEVEL_NAMES, levelOfLabel, normalised } from "./relationKinds";
import { anchored, changesAsOf, hasContent, readPassage, type Passage, type Reading } from "./relationPassages";
import { frameInForce, relationFrames, type Frame } from "./relationReading";

/** What a pair stands at as of a chapter, and that in a few words. */

const WARMTH = (level: Affinity) => LEVELS.indexOf(level);

export interface PairInteraction {
  change: RelationChange;
  e: Passage | null;
  reading: Reading;
  label: string;
}

export interface PairState {
  /** The chapter's ordinal, 0 when there is none. */
  ordinal: number;
  frame: Frame | null;
  edit: RelationAuthorEdit | null;
  level: Affinity | null;
  interaction: PairInteraction | null;
  turn: { way: "closer" | "apart" | null; label: string } | null;
  identities: Map<string, { change: RelationChange; label: string; turn: boolean }>;
  hypothesis: { change: RelationChange; e: Passage } | null;
  recollection: { change: RelationChange; e: Passage | null } | null;
  activity: { change: RelationChange; e: Passage | null } | null;
  activitySummary: string | null;
}

const counts = (r: Reading | null, e: RelationEvidence | null): r is Reading =>
  r !== null && r.level !== null && (r.channel === "relationship" || (r.inferred && !!e?.affinity));

/** The author edit that holds as of ordinal i, its links narrowed to those still running there. */
function editAsOf(edits: readonly RelationAuthorEdit[], frame: Frame | null, i: number, ordinalOf: (id: number) => number | undefined) {
  const edit =
    edits.find((x) => x.chapterId === null && !x.links?.length) ??
    (i === 0 ? edits.find((x) => x.chapterId === null && !!x.links?.length) : undefined) ??
    (frame?.source === "author" ? frame.edit : null);
  if (!edit?.links?.length) return edit ?? null;
  const links = edit.links.filter((l) => typeof l.untilChapter !== "number" || (ordinalOf(l.untilChapter) ?? -Infinity) >= i);
  const named = links.find((l) => typeof l.label === "string" && l.label.trim());
  return { ...edit, links, label: named ? (named.label as string) : edit.label };
}

/** What a pair stands at as of the chapter `chapterId` (null: before any chapter). */
export function pairStateAt(track: RelationTrack, answer: FactsRelations, chapterId: number | null): PairState {
  // Looked up once per passage: a map keeps a long book from costing chapters × passages.
  const ordinals = new Map(answer.chapters.map((c) => [c.id, c.ordinal]));
  const ordinalOf = (id: number) => ordinals.get(id);
  const i = (chapterId === null ? undefined : ordinalOf(chapterId)) ?? 0;
  const history = track.history;
  const state: PairState = {
    ordinal: i,
    frame: null,
    edit: null,
    level: null,
    interaction: null,
    turn: null,
    identities: new Map(),
    hypothesis: null,
    recollection: null,
    activity: null,
    activitySummary: null,
  };
  if (!history) return state;
  const edits = history.authorEdits ?? [];
  const s = Math.max(0, ...answer.chapters.filter(hasContent).map((c) => c.ordinal));
  const later = edits.some((x) => x.chapterId !== null && (ordinalOf(x.chapterId) ?? -Infinity) > i);
  const changes = s > i && later ? changesAsOf(history.changes, answer.chapters, i) : history.changes;
  const frames = relationFrames({ ...track, history: { ...history, changes } }, { ...answer, lastWrittenOrdinal: s });
  const frame = frameInForce(frames, i);
  state.frame = frame;
  state.edit = editAsOf(edits, frame, i, ordinalOf);

  const pairs = changesAsOf(history.changes, answer.chapters, i)
    .flatMap((change) => (change.evidence.length ? change.evidence.map((e) => ({ change, e: e as Passage | null })) : [{ change, e: null }]))
    .map((p) => ({ ...p, ordinal: ordinalOf(p.e?.chapterId ?? p.change.chapterId) ?? Infinity }))
    .sort(
      (a, b) => a.ordinal - b.ordinal || (a.e?.start ?? Infinity) - (b.e?.start ?? Infinity) || (a.e?.id ?? -1) - (b.e?.id ?? -1) || a.change.id - b.change.id,
    );
  const clashChapters = new Set<number>();
  const classes = new Set<Activity>();
  let lastLevel: Affinity | null = null;
  for (const { change, e, ordinal } of pairs) {
    const here = ordinal === i;
    if ((e?.timeKind ?? change.timeKind) === "recalled") {
      state.recollection = { change, e };
      continue;
    }
    if (e && e.overview === "hypothesis" && anchored(e) && normalised(change.label)) {
      state.hypothesis = { change, e };
      continue;
    }
    const reading = readPassage(change, e);
    if (reading?.channel.startsWith("identity:")) {
      const prev = state.identities.get(change.direction);
      state.identities.set(change.direction, { change, label: change.label, turn: (prev?.turn ?? false) || (here && !!prev && prev.label !== change.label) });
      continue;
    }
    if (!counts(reading, e)) {
      if (!state.activity || !state.activity.e || !anchored(state.activity.e) || (e && anchored(e))) state.activity = { change, e };
      const cls = e ? activityClass(change, e) : null;
      if (cls) classes.add(cls);
      if (cls === "clash" || cls === "counterplay") clashChapters.add(ordinal);
      continue;
    }
    const prev = state.interaction;
    const level = reading.level as Affinity;
    lastLevel = level;
    if (here && prev) {
      const before = prev.reading.level;
      const changed = before !== null ? before !== level : prev.reading.key !== reading.key || prev.change.direction !== change.direction;
      if (changed) {
        const way = before === null ? null : WARMTH(level) > WARMTH(before) ? "closer" : "apart";
        const label = before !== null && prev.change.label === change.label ? `${LEVEL_NAMES[before]} → ${LEVEL_NAMES[level]}` : change.label;
        state.turn = { way, label };
      }
    }
    state.interaction = { change, e, reading, label: "" };
  }
  if (frame?.source === "ai") {
    const at = pairs.find((p) => p.e?.id === frame.evidenceId);
    const reading = at ? readPassage(at.change, at.e) : null;
    if (at && reading) state.interaction = { change: at.change, e: at.e, reading, label: "" };
  } else if (frame?.source === "author" || (i > 0 && lastLevel !== null && !frame)) {
    state.interaction = null;
    state.turn = null;
  }
  if (state.interaction) {
    const { reading } = state.interaction;
    const level = reading.level;
    state.interaction.label =
      frame?.source === "ai"
        ? frame.label
        : reading.inferred || (level !== null && levelOfLabel(reading.label, state.interaction.change.relationKey) === level)
          ? reading.label
          : level !== null
            ? LEVEL_NAMES[level]
            : "关系待辨明";
  }
  state.activitySummary =
    clashChapters.size >= 2
      ? "多次交锋"
      : classes.has("counterplay")
        ? "主动反制"
        : classes.has("appeal")
          ? "求援"
          : classes.has("aid")
            ? "协助"
            : classes.has("pressure")
              ? "施压"
              : null;
  state.level = state.edit ? (state.edit.affinity ?? levelOfLabel(state.edit.label)) : (state.interaction?.reading.level ?? null);
  return state;
}

/** A pair in a few words: the author's label, else what it is and how it stands, else what the two did. */
export function pairSummary(state: PairState): string {
  if (state.edit) return state.edit.label;
  const labels = [...new Set([...[...state.identities.values()].map((x) => x.label), ...(state.interaction ? [state.interaction.label] : [])])];
  return labels.length ? labels.join(" · ") : (state.activitySummary ?? "");
}
