import type { AiRunMode } from "../../bridge/wire";

/** An analysis the catalogue asks for: the chapters, the mode and how to name them. */
export interface AnalysisRequest {
  mode: AiRunMode;
  ids: number[];
  title: string;
}

type Handler = (request: AnalysisRequest) => void;

let handler: Handler | null = null;

/**
 * The top bar's AI control serves these while it is mounted: its confirmation
 * and key gate belong to the window, not to the menu entry that asked.
 */
export function serveAnalysisRequests(serve: Handler): () => void {
  handler = serve;
  return () => {
    if (handler === serve) handler = null;
  };
}

/** Answers false when no AI control is there to take it. */
export function requestAnalysis(request: AnalysisRequest): boolean {
  if (!handler) return false;
  handler(request);
  return true;
}
