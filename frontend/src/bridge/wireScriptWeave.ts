// The story weave page's helpers between the weave and the drafts: the cost
// quote and the analysis of a screenplay's written scenes into suggested
// events, the preview of the novel's tellings carried into a screenplay's
// weave, and the arc import offer's dismissal. None of them writes the weave.
import { invokeWithDraft } from "./draft";

const call = <T>(cmd: string, args: object) => invokeWithDraft<T>(cmd, args);

/** The price of analysing every written scene; `basis` names exactly what would be sent, and to whom. */
export interface ScriptWeaveQuote {
  basis: string;
  characters: number;
  requests: number;
  minFen: number;
  maxFen: number;
  provider: "DeepSeek" | "OpenAI";
}

/** One suggested event; `track` is the id of a story line of the weave. */
export interface ScriptWeaveSuggestion {
  title: string;
  fromEpisode: number;
  toEpisode: number;
  track: string;
  summary: string;
}

/**
 * The events of the batches that finished. `error` is the text of the batch
 * that failed after them, null when every batch finished; what was paid for
 * is kept either way.
 */
export interface ScriptWeaveAnalysis {
  events: ScriptWeaveSuggestion[];
  error: string | null;
}

/** The screenplay weave with the novel's tellings placed; `count` is the length of `eventIds`. */
export interface DiradPreview<Document = unknown> {
  document: Document;
  count: number;
  eventIds: string[];
}

export const scriptWeaveApi = {
  storyWeaveScriptQuote: (bookPath: string) => call<ScriptWeaveQuote>("story_weave_script_quote", { bookPath }),
  /** Refused with a text holding "重新预估" when the scenes or the provider moved since the quote. */
  storyWeaveScriptAnalyze: (bookPath: string, basis: string, permit: number) =>
    call<ScriptWeaveAnalysis>("story_weave_script_analyze", { bookPath, basis, permit }),
  /** null: the book has no novel to carry tellings from. */
  storyWeaveDiradPreview: <Document>(bookPath: string, document: Document) =>
    call<DiradPreview<Document> | null>("story_weave_dirad_preview", { bookPath, document }),
  /** Whether the automatic offer was put off, after recording the put-off when `dismiss`. */
  storyWeaveArcImportPrompt: (bookPath: string, dismiss = false) => call<boolean>("story_weave_arc_import_prompt", { bookPath, dismiss }),
};
