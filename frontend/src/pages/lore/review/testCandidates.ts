import type { ArcProposalGroup, ChangeReview, ConfirmAnswer, ConfirmInput, PendingCandidate } from "../../../bridge/api";
import type { ReviewApi, ReviewDeps } from "./reviewController";

// Small fixtures of the review: candidates, changes, and a fake of the
// commands that records what was sent and answers as told.

export function cand(id: number, name: string, over: Partial<PendingCandidate> = {}): PendingCandidate {
  return {
    id,
    type: "person",
    name,
    aliases: [],
    brief: "",
    fields: [],
    links: [],
    parentName: "",
    count: 3,
    evidence: [],
    sameGroup: null,
    existing: null,
    ...over,
  };
}

export function change(id: number, over: Partial<ChangeReview> = {}): ChangeReview {
  return {
    id,
    entityId: 1,
    candidateId: null,
    name: "林青",
    type: "person",
    field: "身份",
    target: "",
    old: "弟子",
    new: "掌门",
    chapterId: 5,
    chapterTitle: "第五章",
    oldQuote: "林青是青云门的弟子。",
    newQuote: "林青接任了掌门。",
    verdict: "changed",
    reason: "前后两处都是叙述。",
    ...over,
  };
}

export function arc(ids: number[], over: Partial<ArcProposalGroup> = {}): ArcProposalGroup {
  return { ids, chapterIds: ids.map((i) => i * 10), firstTitle: "第一章", lastTitle: "第三章", fromLabel: "", toTop: "初入江湖", toSub: "", ...over };
}

export const field = (key: string, value: string) => ({ key, value, fromChapter: null, untilChapter: null, fromTitle: "" });

type Answer<T> = T | Error | (() => Promise<T>);

export interface Fake {
  api: ReviewApi;
  calls: { cmd: string; args: unknown[] }[];
  sent: (cmd: string) => unknown[][];
  answers: {
    candidates: Answer<PendingCandidate[]>;
    changes: Answer<ChangeReview[]>;
    arcs: Answer<ArcProposalGroup[]>;
    confirm: Answer<ConfirmAnswer>;
    undo: Answer<null>;
    decide: Answer<{ chapterId: number; arcId: number | null }[]>;
  };
}

export function fakeApi(init: Partial<Fake["answers"]> = {}): Fake {
  const calls: Fake["calls"] = [];
  const answers: Fake["answers"] = {
    candidates: [],
    changes: [],
    arcs: [],
    confirm: { created: 0, updated: 0, changes: 0, undo: { entityIds: [], candidateIds: [] } },
    undo: null,
    decide: [],
    ...init,
  };
  const reply = <T>(cmd: string, a: () => Answer<T>) =>
    ((...args: unknown[]) => {
      calls.push({ cmd, args });
      const v = a();
      if (v instanceof Error) return Promise.reject(v.message);
      if (typeof v === "function") return (v as () => Promise<T>)();
      return Promise.resolve(structuredClone(v));
    }) as never;
  const api: ReviewApi = {
    aiCandidates: reply("ai_candidates", () => answers.candidates),
    aiChanges: reply("ai_changes", () => answers.changes),
    arcProposals: reply("arc_proposals", () => answers.arcs),
    aiConfirm: reply("ai_confirm", () => answers.confirm),
    aiUndoConfirm: reply("ai_undo_confirm", () => answers.undo),
    decideArcProposals: reply("decide_arc_proposals", () => answers.decide),
    reopenArcProposals: reply("reopen_arc_proposals", () => null),
    setChapterArcs: reply("set_chapter_arcs", () => []),
  };
  return { api, calls, answers, sent: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args) };
}

/** The confirm inputs sent so far. */
export const inputs = (fake: Fake) => fake.sent("ai_confirm").map((a) => a[1] as ConfirmInput);

export interface Harness {
  deps: ReviewDeps;
  toasts: { text: string; run?: () => void }[];
  log: string[];
}

/** Deps that log every callback, so a test can check their order. */
export function harness(fake: Fake): Harness {
  const toasts: Harness["toasts"] = [];
  const log: string[] = [];
  const deps: ReviewDeps = {
    bookPath: "/books/a.dirad",
    api: fake.api,
    beforeConfirm: async () => void log.push("flush"),
    onClose: () => void log.push("close"),
    onChanged: async () => void log.push("changed"),
    refreshStatus: () => void log.push("status"),
    toast: (text, action) => void toasts.push({ text, run: action?.run }),
  };
  return { deps, toasts, log };
}

export const settle = () => new Promise<void>((done) => setTimeout(done, 0));
