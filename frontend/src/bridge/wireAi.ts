// The AI services' keys, as the key commands answer them.

export type AiProvider = "deepseek" | "openai";

export type KeyStatusName =
  | "unchecked"
  | "missing"
  | "valid"
  | "invalid"
  | "networkError"
  | "rateLimited"
  | "noBalance"
  | "unavailable"
  | "storageError"
  | "disabled"
  | "regionBlocked"
  | "noKeyStore";

/** What the key commands answer: where the key comes from and what is known of it. */
export interface KeyStatus {
  provider: AiProvider;
  source: "saved" | "environment" | "devFile" | null;
  status: KeyStatusName;
  message: string | null;
  /** A run permit for the start command, when one was asked for and issued. */
  permit: number | null;
}

/** The analysis modules a run can do, in the order the window offers them. */
export type AiModule = "settings" | "arcs" | "primary" | "moods";

/** The run modes; "new" is the ordinary run over new and edited work. */
export type AiRunMode = "new" | "arcs" | "full";

export type TargetReason = "new" | "modified" | "structure" | "arcs" | "check" | "reanalyze";

export interface TargetChapter {
  id: number;
  title: string;
  reason: TargetReason;
}

export interface ForeshadowEstimate {
  provider: string;
  chars: number;
  minFen: number;
  maxFen: number;
  fingerprint: string;
  chapterIds: number[];
  firstTitle: string;
  lastTitle: string;
}

/** What `ai_estimate` answers: the plan of a run and its cost range in fen. */
export interface AiEstimate {
  provider: string;
  chapters: number;
  chars: number;
  chunks: number;
  minFen: number;
  maxFen: number;
  estimatedChars: number;
  requiresNetwork?: boolean;
  structures: number;
  primaryStructures: number;
  moods: number;
  moodRefreshChapters: number;
  arcChapters: number;
  impactChecks: number;
  checks: number;
  arcs: boolean;
  targetChapters: TargetChapter[];
  foreshadow: ForeshadowEstimate | null;
}

export type RunPhase = "impact" | "extract" | "structure" | "check" | "summary" | "arcs";

export interface RunProgress {
  runId: number;
  done: number;
  total: number;
  failed: number;
  phase: RunPhase | string;
}

export interface LastRunSummary {
  runId: number;
  failed: number;
  cancelled: boolean;
  error: string | null;
  structures: number;
  primaryStructures: number;
  moods: number;
  structuresFailed: number;
  moodsFailed: number;
  settingsChapters: number;
  settingsFailed: number;
  arcChapters: number;
  arcFailed: number;
  arcs: number;
  arcProposals: number;
}

/** What `ai_status` answers for the open book. */
export interface AiStatus {
  available: boolean;
  provider: string;
  reason: string | null;
  running: RunProgress | null;
  last: LastRunSummary | null;
  pending: number;
  arcProposals: number;
  changes: number;
  spentFen: number;
}
