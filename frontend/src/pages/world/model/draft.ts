// The what-if draft: its record, its outcome on the board, whether it still
// fits the board, and writing it into an era.
import {
  type NewId,
  type Tie,
  type Version,
  type WorldDocument,
  WorldRefusal,
  copyDocument,
  featuresInForce,
  inForce,
  isRouteLine,
  randomId,
  routeTieId,
  tieKey,
  tiesInForce,
} from "./document";
import { applyOperations } from "./rows";
import type { Branch, Operation } from "./steps";

export const MAX_VERSIONS = 60;
export const TOO_MANY_VERSIONS = "已经留了 60 份旧样子，请先整理。";

export type DraftTarget = { mode: "update" } | { mode: "new"; title: string; weaveFactId: null };

export interface Draft {
  version: 1;
  id: string;
  title: string;
  stamp: string;
  baseRevision: number;
  baseEra: string;
  change: { title: string; ops: Operation[] };
  constraints: { id: string; text: string }[];
  branches: Branch[];
  picked: string[];
  target: DraftTarget;
  applied: null;
}

export interface BoardStamp {
  stamp: string;
  revision: number;
}

export function newDraft(board: BoardStamp, baseEra: string, title: string, ops: Operation[], newId: NewId = randomId): Draft {
  return {
    version: 1,
    id: newId(),
    title,
    stamp: board.stamp,
    baseRevision: board.revision,
    baseEra,
    change: { title, ops },
    constraints: [],
    branches: [],
    picked: [],
    target: { mode: "update" },
    applied: null,
  };
}

export const isStale = (draft: Draft, board: BoardStamp): boolean => draft.stamp !== board.stamp || draft.baseRevision !== board.revision;

/** The change's operations followed by the picked steps', in branch and step order. */
export function draftOperations(draft: Draft): Operation[] {
  const picked = new Set(draft.picked);
  const steps = draft.branches.flatMap((branch) => branch.steps).filter((step) => picked.has(step.id));
  return [...draft.change.ops, ...steps.flatMap((step) => step.ops)];
}

export const draftOutcome = (doc: WorldDocument, draft: Draft, newId: NewId = randomId): WorldDocument =>
  applyOperations(doc, draft.baseEra, draftOperations(draft), newId);

/** Whether a stale draft's change can still be recomputed on the board. */
export function changeStillFits(doc: WorldDocument, draft: Draft, cardExists: (id: number) => boolean): boolean {
  const base = doc.eras.findIndex((era) => era.id === draft.baseEra);
  if (base < 0) return false;
  const keys = new Set(tiesInForce(doc, draft.baseEra).map(tieKey));
  return draft.change.ops.every((op) => {
    if (op.op === "end") return keys.has(op.key);
    if (!cardExists(op.tie.from) || !cardExists(op.tie.to)) return false;
    return op.until === undefined || doc.eras.findIndex((era) => era.id === op.until) > base;
  });
}

/** The stale draft started afresh from the board as it stands. */
export const recomputed = (draft: Draft, board: BoardStamp): Draft => ({
  ...structuredClone(draft),
  stamp: board.stamp,
  baseRevision: board.revision,
  picked: [],
  branches: [],
  constraints: [],
  target: { mode: "update" },
});

/** The era's relations in force as a kept version, with their route courses. */
export function keepVersion(doc: WorldDocument, era: string, sim: string | null, newId: NewId): Version {
  const ties: Tie[] = structuredClone(tiesInForce(doc, era));
  const point = (place: number) =>
    featuresInForce(doc, era).find((f) => f.shape === "point" && f.role === "place" && f.ref && "entity" in f.ref && f.ref.entity === place)?.points[0];
  const routes = ties.flatMap((tie) => {
    if (tie.kind !== "links") return [];
    const line = doc.features.find((f) => isRouteLine(f) && routeTieId(f) === tie.id && inForce(f, era, doc.eras));
    const start = point(tie.from);
    const end = point(tie.to);
    const inner = line ? line.points.slice(1, -1) : [];
    const points = [...(start ? [start] : []), ...inner, ...(end ? [end] : [])];
    return points.length < 2 ? [] : [{ key: tieKey(tie), points: structuredClone(points) }];
  });
  const version: Version = { id: newId(), era, title: `更新前 · ${doc.versions.length + 1}`, ties, routes };
  if (sim !== null) version.sim = sim;
  return version;
}

/** The document with the draft written in as its target says. */
export function writeDraft(doc: WorldDocument, draft: Draft, newId: NewId = randomId): WorldDocument {
  const ops = draftOperations(draft);
  if (draft.target.mode === "new") {
    if (doc.eras.at(-1)?.id !== draft.baseEra) throw new WorldRefusal("时代顺序已变化，请重新拖动。");
    const next = copyDocument(doc);
    const era = { id: newId(), title: draft.target.title, when: "", start: null, weaveFactIds: [], sim: draft.id };
    next.eras.push(era);
    return applyOperations(next, era.id, ops, newId);
  }
  if (doc.versions.length >= MAX_VERSIONS) throw new WorldRefusal(TOO_MANY_VERSIONS);
  const next = copyDocument(doc);
  next.versions.push(keepVersion(doc, draft.baseEra, draft.id, newId));
  return applyOperations(next, draft.baseEra, ops, newId);
}

export const ROUTES_PENDING = "以前的样子还在读取，请稍候再试。";

/** The era switched back to a kept version, its present look kept first. */
export function switchBack(doc: WorldDocument, era: string, versionId: string, newId: NewId = randomId): WorldDocument {
  const version = doc.versions.find((v) => v.id === versionId);
  if (!version) throw new WorldRefusal("时代顺序已变化，请重新拖动。");
  if (!version.routes) throw new WorldRefusal(ROUTES_PENDING);
  if (doc.versions.length >= MAX_VERSIONS) throw new WorldRefusal(TOO_MANY_VERSIONS);
  let next = copyDocument(doc);
  next.versions.push(keepVersion(doc, era, null, newId));
  const at = doc.eras.findIndex((e) => e.id === era);
  const kept = new Set(version.ties.map(tieKey));
  const ops: Operation[] = tiesInForce(doc, era)
    .filter((tie) => !kept.has(tieKey(tie)))
    .map((tie) => ({ op: "end", key: tieKey(tie) }));
  for (const tie of version.ties) {
    const { id: _id, origin: _origin, since: _since, until, ...rest } = structuredClone(tie);
    const later = until ? doc.eras.findIndex((e) => e.id === until) > at : false;
    ops.push(later && until ? { op: "set", tie: rest, until } : { op: "set", tie: rest });
  }
  next = applyOperations(next, era, ops, newId);
  const courses = new Map(version.routes.map((route) => [route.key, route.points]));
  for (const tie of tiesInForce(next, era)) {
    const course = courses.get(tieKey(tie));
    const line = next.features.find((f) => isRouteLine(f) && routeTieId(f) === tie.id);
    if (course && line) line.points = structuredClone(course);
  }
  return next;
}

export const MAX_ANSWER = 200;

/**
 * The draft with the author's answer to a branch's question (trimmed, null
 * when blank, at most 200 characters), or null when the answer is unchanged.
 */
export function answerQuestion(draft: Draft, branchId: string, questionId: string, typed: string): Draft | null {
  const text = [...typed.trim()].slice(0, MAX_ANSWER).join("");
  const answer = text === "" ? null : text;
  const question = draft.branches.find((b) => b.id === branchId)?.questions.find((q) => q.id === questionId);
  if (!question || question.answer === answer) return null;
  return {
    ...draft,
    branches: draft.branches.map((b) => (b.id !== branchId ? b : { ...b, questions: b.questions.map((q) => (q.id === questionId ? { ...q, answer } : q)) })),
  };
}
