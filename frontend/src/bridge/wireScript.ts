// The screenplay conversion's records as the commands take them, and one
// typed call per screenplay command.
import { invokeWithDraft } from "./draft";

export type ScriptGrouping = "story" | "perChapter" | "merge";
export type ScriptFidelity = "faithful" | "balanced" | "cinematic";
export type SceneAction = "keep" | "condense" | "skip";

export interface OutlineScene {
  intExt: string;
  location: string;
  timeOfDay: string;
  startPara: number;
  endPara: number;
  characters?: string[];
  summary: string;
  action?: SceneAction;
}

/** A conversion request; `proposal` is the architecture the author confirmed. */
export interface ConversionRequest {
  draftId: number;
  throughChapterId: number;
  grouping: ScriptGrouping;
  syncLore: boolean;
  fidelity: ScriptFidelity;
  reviewOutline: boolean;
  proposal?: unknown;
}

/** What a conversion converts: novel chapters, one confirmed outline, or one scene again. */
export type ConversionTarget =
  | { kind: "conversion"; input: ConversionRequest }
  | { kind: "outline"; episodeId: number; outline: OutlineScene[] }
  | { kind: "scene"; episodeId: number; sceneId: string; replaceEdited: boolean };

export interface ConversionEstimate {
  /** 0 for a preview: no ticket was issued. */
  ticket: number;
  provider: "DeepSeek" | "OpenAI";
  characters: number;
  requests: number;
  minFen: number;
  maxFen: number;
}

/** One novel chapter a plan was made for, its paragraphs as the architect numbered them. */
export interface ScriptChapterInfo {
  id: number;
  title: string;
  hash: string;
  paragraphs: number;
  startPara: number;
}

/** The architect's proposal: the episode plan and the chapters it covers, to review or to pass on as `proposal`. */
export interface ScriptProposal {
  plan: {
    logline: string;
    skeleton: string;
    people: ({ name: string } & Record<string, unknown>)[];
    episodes: unknown[];
    complete: boolean;
  } & Record<string, unknown>;
  chapters: ScriptChapterInfo[];
}

export const scriptApi = {
  /** Prices `target`; unless a preview, the answer's ticket lets the architect or the start run exactly that work. */
  scriptEstimate: (bookPath: string, target: ConversionTarget, previewOnly = false) =>
    invokeWithDraft<ConversionEstimate>("script_estimate", { bookPath, target, previewOnly }),
  /** Proposes the episode architecture for `input` (which has no proposal yet), spending the estimate's ticket and the key check's permit. */
  scriptArchitect: (bookPath: string, input: ConversionRequest, ticket: number, permit: number) =>
    invokeWithDraft<ScriptProposal>("script_architect", { bookPath, input, ticket, permit }),
};
