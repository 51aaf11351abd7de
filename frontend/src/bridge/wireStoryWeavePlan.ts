// The story weave planners' commands: a model session per book, suggestion
// requests on it, and the drafts kept per weave event or scene.
import { invokeWithDraft } from "./draft";
import type { AiProvider } from "./wireAi";

export type PlanDimension = "顺推" | "关系" | "转折" | "代价" | "伏笔";

export interface PlanStep {
  title: string;
  subtitle?: string;
  kind?: PlanDimension | null;
}

/** Plot directions around one ball of an event's plan; `focus` -1 grows from the plan's start. */
export interface PlanRequest {
  object: string;
  chain: PlanStep[];
  focus: number;
  branchPath?: PlanStep[];
  nearby: string;
  concurrent: string;
  avoid: string[];
  /** One direction re-thought in place of an old one; no kind: any dimension. */
  replacement?: { kind?: PlanDimension | null } | null;
  inspirationIds?: number[];
}

export interface BeatStep {
  at: number;
  text: string;
}

/** The next empty beat of a scene's route, or with `cause` the chain between two beats. */
export interface BeatRequest {
  scene: string;
  total: number;
  at: number;
  path: BeatStep[];
  pins: BeatStep[];
  cause?: [BeatStep, BeatStep] | null;
}

export type SuggestRequest = PlanRequest | BeatRequest;

export interface PlanDirection {
  kind: PlanDimension;
  title: string;
  reason: string;
  /** The inspiration items the direction drew on; absent when none were chosen. */
  inspirationIds?: number[];
}

export interface PlanBeat {
  title: string;
  summary: string;
  need: string | null;
}

export type PlanSuggestAnswer =
  | { status: "ready"; directions: PlanDirection[] }
  | { status: "beats"; items: PlanBeat[] }
  | { status: "cause"; story: string; gaps: string[] }
  | { status: "expired" }
  | { status: "cancelled" }
  | { status: "key"; error: string }
  | { status: "error"; error: string };

/** A stored draft: any object whose `version` is 1. */
export type PlanDraft = { version: 1 } & Record<string, unknown>;

export const storyWeavePlanApi = {
  /** Opens the book's plan session on a key check's permit; answers the session id. */
  storyWeavePlanOpen: (bookPath: string, permit: number, provider: AiProvider) =>
    invokeWithDraft<string>("story_weave_plan_open", { bookPath, permit, provider }),
  /** Answers once the request has ended; "expired" and "key" ask for a new session. */
  storyWeavePlanSuggest: (bookPath: string, session: string, requestId: string, request: SuggestRequest) =>
    invokeWithDraft<PlanSuggestAnswer>("story_weave_plan_suggest", { bookPath, session, requestId, request }),
  storyWeavePlanStop: (bookPath: string, session: string, requestId: string) =>
    invokeWithDraft<null>("story_weave_plan_stop", { bookPath, session, requestId }),
  storyWeavePlanClose: (bookPath: string, session: string) => invokeWithDraft<null>("story_weave_plan_close", { bookPath, session }),
  storyWeavePlanRead: (bookPath: string, targetId: string) => invokeWithDraft<PlanDraft | null>("story_weave_plan_read", { bookPath, targetId }),
  storyWeavePlanSave: (bookPath: string, targetId: string, draft: PlanDraft) => invokeWithDraft<null>("story_weave_plan_save", { bookPath, targetId, draft }),
  storyWeavePlanDelete: (bookPath: string, targetId: string) => invokeWithDraft<null>("story_weave_plan_delete", { bookPath, targetId }),
};
