// The companion's tool records as the agent loop and the tool modules share
// them. A tool only reads in `prepare`; it writes in the prepared `run`.

export type ToolModule = "app" | "book" | "chapter" | "entity" | "reading" | "foreshadow" | "inspiration" | "settings" | "meme" | "material";

export type ToolFeature = "foreshadow" | "inspiration" | "appearance" | "relations" | "storyWeave" | "memes" | "materials";

/** read: only reads; nav: moves the window or switches state; write: changes stored data and must return an undo; confirm: always asks first. */
export type ToolRisk = "read" | "nav" | "write" | "confirm";

/** Kinds of ids the model has been shown in a conversation. Pair keys and event ids are texts. */
export type KnownKind = "chapter" | "volume" | "draft" | "entity" | "clue" | "pair" | "meme" | "inspiration" | "event";
export type KnownId = number | string;

/** A JSON Schema as it is sent to the model. */
export type JsonSchema = { [key: string]: unknown };

export interface ToolOutcome {
  summary: string;
  data?: unknown;
  undo?: () => Promise<void>;
}

export interface PreparedAction {
  summary: string;
  details?: string[];
  run: () => Promise<ToolOutcome>;
}

/** Built per call from the store as it is at that moment. */
export interface ToolContext {
  bookPath: string;
  draftId: number | null;
  /** Fails with "作品或稿件已切换，这一步已停止" once the book, the draft or the AI switch changed. */
  check: () => void;
  /** Checks, waits for the editor's pending saves, checks again. */
  flush: () => Promise<void>;
  remember: (kind: KnownKind, ids: KnownId[]) => void;
  /** Fails with "请先查询这些对象的编号" for an id the model was never shown. */
  require: (kind: KnownKind, ids: KnownId[]) => void;
  loadTools: (module: ToolModule) => void;
  switchDraft: (draftId: number) => Promise<boolean>;
  selection: string;
}

export interface ToolAdvert {
  description: string;
  inputSchema: JsonSchema;
}

/** What the tool modules declare. */
export interface VidozodToolSpec<A = Record<string, unknown>> {
  name: string;
  module: ToolModule;
  feature?: ToolFeature;
  title: string;
  description: string;
  risk: ToolRisk;
  /** A write that asks the author every time, whatever the message's write count. */
  alwaysAsk?: boolean;
  extra?: boolean;
  inputSchema: JsonSchema;
  /** What is sent at this step, from the current preferences and draft; parsing still follows `inputSchema`. */
  advertise?: () => ToolAdvert;
  /** The array argument whose length is the call's write count. */
  batchKey?: string;
  run?: (args: A, context: ToolContext) => Promise<ToolOutcome>;
  prepare?: (args: A, context: ToolContext) => Promise<PreparedAction>;
}

/** One call's arguments, parsed and checked. */
export interface ParsedAction {
  count: number;
  prepare: (context: ToolContext) => Promise<PreparedAction>;
}

export type ParseResult = { ok: true; action: ParsedAction } | { ok: false; error: string };

/** A tool as the registry holds it: the declaration completed with its parser. */
export interface VidozodTool extends VidozodToolSpec {
  parse: (argumentsText: string) => ParseResult;
}
