import { describe, expect, it } from "vitest";
import type { AiStatus, LastRunSummary, RunProgress } from "../../bridge/wire";
import { runMayHaveWrittenStages } from "./runStages";

const last = (runId: number): LastRunSummary => ({
  runId,
  failed: 0,
  cancelled: false,
  error: null,
  structures: 1,
  primaryStructures: 1,
  moods: 0,
  structuresFailed: 0,
  moodsFailed: 0,
  settingsChapters: 0,
  settingsFailed: 0,
  arcChapters: 0,
  arcFailed: 0,
  arcs: 0,
  arcProposals: 0,
});

function status(running: Partial<RunProgress> | null, lastRun: number | null): AiStatus {
  return {
    available: true,
    provider: "DeepSeek",
    reason: null,
    running: running ? { runId: 2, done: 0, total: 3, failed: 0, phase: "extract", ...running } : null,
    last: lastRun === null ? null : last(lastRun),
    pending: 0,
    arcProposals: 0,
    changes: 0,
    spentFen: 0,
  };
}

describe("when a run may have written the open chapter's stages", () => {
  const cases: [string, AiStatus | null, AiStatus | null, boolean][] = [
    ["the first answer after opening", null, status(null, 1), false],
    ["no run, nothing new", status(null, 1), status(null, 1), false],
    ["a run ends", status({ phase: "arcs" }, 1), status(null, 2), true],
    ["a run ended between two polls", status(null, 1), status(null, 2), true],
    ["a cancelled run ends", status({ phase: "extract" }, null), status(null, 2), true],
    ["the extraction counts on", status({ done: 1 }, 1), status({ done: 2 }, 1), false],
    ["the structure phase begins", status({ phase: "extract", done: 3 }, 1), status({ phase: "structure", done: 0 }, 1), false],
    ["the structure phase counts a chapter", status({ phase: "structure", done: 0 }, 1), status({ phase: "structure", done: 1 }, 1), true],
    ["the same structure count again", status({ phase: "structure", done: 1 }, 1), status({ phase: "structure", done: 1 }, 1), false],
    ["the structure phase moves on", status({ phase: "structure", done: 2 }, 1), status({ phase: "arcs", done: 0 }, 1), true],
    ["the structure phase first seen part done", status({ phase: "extract", done: 3 }, 1), status({ phase: "structure", done: 2 }, 1), true],
    ["one run ended and the next began between polls", status({ runId: 1, phase: "structure", done: 2 }, null), status({ phase: "extract" }, 1), true],
    ["another run's structure phase, nothing done", status({ runId: 1, phase: "extract" }, 1), status({ phase: "structure", done: 0 }, 1), false],
    ["the book closed", status({ phase: "structure", done: 1 }, 1), null, false],
  ];
  it.each(cases)("%s", (_name, previous, next, expected) => {
    expect(runMayHaveWrittenStages(previous, next)).toBe(expected);
  });
});
