// When the write page reads the open chapter's stages again because an
// analysis run may have written them: the band otherwise keeps what the
// chapter had when it was opened.
import type { AiStatus } from "../../bridge/wire";

/**
 * Whether the step from `previous` to `next` (two status answers of the open
 * book) may have written a chapter's structure: its structure phase counted
 * another chapter done or moved on to a later phase, or a run ended. The
 * first answer after opening, with nothing before it, is no such step.
 */
export function runMayHaveWrittenStages(previous: AiStatus | null, next: AiStatus | null): boolean {
  if (!previous || !next) return false;
  const before = previous.running;
  const now = next.running;
  if (next.last && next.last.runId !== previous.last?.runId) return true;
  if (!now) return !!before;
  const sameRun = !!before && before.runId === now.runId;
  if (sameRun && before.phase === "structure") return now.phase !== "structure" || now.done > before.done;
  return now.phase === "structure" && now.done > 0;
}
