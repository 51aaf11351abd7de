import type { AiEstimate, AiStatus, LastRunSummary } from "../../bridge/wire";

/** An estimate with nothing to do, to be filled in by each case. */
export const estimate = (over: Partial<AiEstimate> = {}): AiEstimate => ({
  provider: "DeepSeek",
  chapters: 0,
  chars: 0,
  chunks: 0,
  minFen: 0,
  maxFen: 0,
  estimatedChars: 0,
  requiresNetwork: false,
  structures: 0,
  primaryStructures: 0,
  moods: 0,
  moodRefreshChapters: 0,
  arcChapters: 0,
  impactChecks: 0,
  checks: 0,
  arcs: false,
  targetChapters: [],
  foreshadow: null,
  ...over,
});

/** Two new chapters to read, 25,000 characters on DeepSeek. */
export const twoChapters = (over: Partial<AiEstimate> = {}): AiEstimate =>
  estimate({
    chapters: 2,
    chars: 25000,
    chunks: 1,
    minFen: 10,
    maxFen: 20,
    estimatedChars: 25000,
    requiresNetwork: true,
    targetChapters: [
      { id: 1, title: "第一章 雪夜", reason: "new" },
      { id: 2, title: "第二章 渡口", reason: "modified" },
    ],
    ...over,
  });

export const last = (over: Partial<LastRunSummary> = {}): LastRunSummary => ({
  runId: 1,
  failed: 0,
  cancelled: false,
  error: null,
  structures: 0,
  primaryStructures: 0,
  moods: 0,
  structuresFailed: 0,
  moodsFailed: 0,
  settingsChapters: 0,
  settingsFailed: 0,
  arcChapters: 0,
  arcFailed: 0,
  arcs: 0,
  arcProposals: 0,
  ...over,
});

export const status = (over: Partial<AiStatus> = {}): AiStatus => ({
  available: true,
  provider: "DeepSeek",
  reason: null,
  running: null,
  last: null,
  pending: 0,
  arcProposals: 0,
  changes: 0,
  spentFen: 0,
  ...over,
});
