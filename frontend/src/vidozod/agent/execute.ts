// Running one parsed tool call: prepare (reads only), the author's
// confirmation where the call is guarded, a backup before the first confirmed
// write past the allowance, the run, and the record's action entry.
import { errorText } from "../../bridge/errors";
import type { ParsedAction, PreparedAction, VidozodTool } from "../tools/types";
import type { AgentCore } from "./core";
import { toolResultText } from "./resultText";
import { LIMITS, TEXT } from "./texts";
import type { VidozodRun } from "./types";

export interface CallRequest {
  tool: VidozodTool;
  action: ParsedAction;
  run: VidozodRun;
  /** The batch's writes pass the allowance of this message. */
  confirmWrites: boolean;
}

const guardedRisk = (tool: VidozodTool) => tool.risk === "write" || tool.risk === "confirm";

/** Asks when needed; answers whether the call may go on (and whether it was confirmed). */
async function confirmIfNeeded(core: AgentCore, req: CallRequest, prepared: PreparedAction): Promise<"go" | "confirmed" | "declined"> {
  const { tool, run, confirmWrites } = req;
  const guarded = guardedRisk(tool);
  if (!(tool.risk === "confirm" || tool.alwaysAsk || (guarded && (confirmWrites || run.afterSwitch)))) return "go";
  const accepted = await core.ask("confirm", { title: prepared.summary, details: prepared.details, accept: TEXT.confirmAccept });
  if (!accepted) return "declined";
  core.checkRunning(run);
  await core.deps.flushPending();
  core.checkRunning(run);
  if (confirmWrites && tool.risk === "write" && !run.backedUp) {
    await core.deps.api.backupNow(core.bookPath);
    run.backedUp = true;
    core.checkRunning(run);
  }
  return "confirmed";
}

async function runCall(core: AgentCore, req: CallRequest): Promise<string | null> {
  const { tool, action, run } = req;
  const context = core.toolContext(run);
  core.deps.requireFeature(tool.feature);
  if (guardedRisk(tool)) await context.flush();
  core.checkRunning(run);
  const prepared = await action.prepare(context);
  core.checkRunning(run);

  const confirmation = await confirmIfNeeded(core, req, prepared);
  if (confirmation === "declined") {
    // A stop declines the open question; it leaves no entry of its own.
    if (!run.stopped) core.addEntry({ kind: "action", risk: tool.risk, text: TEXT.cancelled + prepared.summary, outcome: "cancelled", reversible: false });
    return null;
  }
  core.deps.requireFeature(tool.feature);
  const result = await prepared.run();
  if (tool.risk === "write" && !result.undo) throw new Error(TEXT.noUndo);

  // Once the draft moved on, the undo would write into a text it never saw.
  const reversible = !!result.undo && core.belongs() && core.deps.getState().draftRevision === run.draftRevision;
  const text = toolResultText(result);
  const entry = core.addEntry({
    kind: "action",
    risk: tool.risk,
    text: result.summary,
    details: (prepared.details ?? []).slice(0, LIMITS.detailLines),
    outcome: result.undo && !reversible ? "expired" : "done",
    reversible,
    ...(result.data !== undefined ? { preview: text } : {}),
  });
  if (reversible && result.undo) {
    core.undos.push({ id: entry.id, draftRevision: run.draftRevision, run: result.undo });
    core.update({ undoCount: core.undos.length });
  }
  if (tool.risk === "write" && confirmation === "go") run.autoWrites += action.count;
  return text;
}

/**
 * Answers the tool message's content, or null when the message must end here.
 * The model sees a fixed text for a failed read while the author sees the real one.
 */
export async function execute(core: AgentCore, req: CallRequest): Promise<string | null> {
  try {
    return await runCall(core, req);
  } catch (failure) {
    if (req.run.stopped) return null;
    core.addEntry({ kind: "action", risk: req.tool.risk, text: req.tool.title + TEXT.unfinished + errorText(failure), outcome: "error", reversible: false });
    return guardedRisk(req.tool) ? null : JSON.stringify({ 错误: TEXT.toolFailedForModel });
  }
}
