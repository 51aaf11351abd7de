// The agent's records: what the panel sees, what is saved per book, and what
// the agent is given from outside so that tests can script every part of it.
import type { Prefs } from "../../bridge/wireBook";
import type { TurnAnswer, TurnInput, VidozodBalance, ToolMessage } from "../../bridge/wireVidozod";
import type { AiProvider } from "../../bridge/wireAi";
import type { ToolFeature, ToolModule, ToolRisk, VidozodTool } from "../tools/types";

export type EntryKind = "user" | "assistant" | "notice" | "action";
export type ActionOutcome = "done" | "error" | "cancelled" | "undone" | "expired";

/** One line of the visible record; also the element of the saved history. */
export interface VidozodEntry {
  id: number;
  turn: number;
  kind: EntryKind;
  text: string;
  risk?: ToolRisk;
  outcome?: ActionOutcome;
  reversible?: boolean;
  /** Kept in memory only. */
  details?: string[];
  /** The result text the model was sent; kept in memory only. */
  preview?: string;
}

export type AgentPhase = "loading" | "idle" | "working" | "confirm" | "budget" | "undoing" | "clearing";

export interface AgentDecision {
  title: string;
  details?: string[];
  accept: string;
}

export interface VidozodSnapshot {
  entries: VidozodEntry[];
  phase: AgentPhase;
  balance: VidozodBalance | null;
  decision: AgentDecision | null;
  historyError: string | null;
  undoCount: number;
}

/** One author message in progress. */
export interface VidozodRun {
  draftRevision: number;
  selection: string;
  stopped: boolean;
  sending: boolean;
  afterSwitch: boolean;
  autoWrites: number;
  backedUp: boolean;
  switching: number | null;
}

export interface UndoRecord {
  id: number;
  draftRevision: number;
  run: () => Promise<void>;
}

export type Turn = ToolMessage[];

/** The back-end commands the agent calls. */
export interface AgentApi {
  vidozodOpen: (bookPath: string, provider: AiProvider, reset: boolean) => Promise<VidozodBalance>;
  vidozodTurn: (bookPath: string, sessionId: number, input: TurnInput) => Promise<TurnAnswer>;
  vidozodExtend: (bookPath: string, sessionId: number) => Promise<VidozodBalance>;
  vidozodCancel: (bookPath: string, sessionId: number) => Promise<VidozodBalance>;
  vidozodHistoryRead: (bookPath: string) => Promise<unknown[]>;
  vidozodHistorySave: (bookPath: string, history: unknown[]) => Promise<unknown>;
  backupNow: (bookPath: string) => Promise<unknown>;
}

/** The part of the main window's store the agent reads. */
export interface AgentStoreState {
  book: { path: string } | null;
  bookRevision: number;
  bookChanging: boolean;
  draftId: number;
  draftRevision: number;
  prefs: Prefs | null;
}

/** Where the author is, as the model is told; only `chapter.id` matters to the agent. */
export interface AgentLocation {
  chapter?: { id: number; [field: string]: unknown };
  [field: string]: unknown;
}

export interface AgentDeps {
  api: AgentApi;
  getState: () => AgentStoreState;
  /** Calls the listener with the new and the previous state; answers the unsubscribe. */
  subscribe: (listener: (state: AgentStoreState, previous: AgentStoreState) => void) => () => void;
  flushPending: () => Promise<void>;
  /** The tools offered at this step; loads the current page's module into `modules` first. */
  offeredTools: (modules: Set<ToolModule>) => VidozodTool[];
  /** Throws when the feature cannot be used now. */
  requireFeature: (feature: ToolFeature | undefined) => void;
  currentLocation: (bookPath: string) => Promise<AgentLocation>;
  /** The chapter shown on the write page, if any. */
  openChapterId: () => number | null;
  /** Switches the main window to a draft for a tool; answers whether it switched. */
  switchDraft: (draftId: number) => Promise<boolean>;
}
