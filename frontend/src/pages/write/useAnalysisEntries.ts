import { useCallback } from "react";
import type { CatalogueVolume } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { aiStatusOf } from "../../shell/analysis/aiStatus";
import { requestAnalysis, type AnalysisRequest } from "../../shell/analysis/analysisRequests";
import { flatChapters } from "./catalogue";

/** How the catalogue names the chapters it hands to an analysis. */
export function analysisRequest(volumes: CatalogueVolume[], ids: number[], mode: AnalysisRequest["mode"]): AnalysisRequest {
  const title = ids.length === 1 ? (flatChapters(volumes).find((c) => c.id === ids[0])?.title ?? "") : `${ids.length} 章`;
  return { mode, ids: [...ids], title };
}

/**
 * The catalogue's AI entries: its chapter and arc menus analyse the chosen
 * chapters again, its change badge organises one new or edited chapter.
 * None while AI is switched off.
 */
export function useAnalysisEntries(volumes: () => CatalogueVolume[]) {
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled === true);
  const aiRunning = useAppStore((s) => !!aiStatusOf(s)?.running);
  const onAnalyze = useCallback((ids: number[], mode?: "new") => ids.length > 0 && requestAnalysis(analysisRequest(volumes(), ids, mode ?? "full")), [volumes]);
  const onAnalyzeArcs = useCallback((ids: number[]) => ids.length > 0 && requestAnalysis(analysisRequest(volumes(), ids, "full")), [volumes]);
  return { onAnalyze: aiOn ? onAnalyze : undefined, onAnalyzeArcs, aiRunning };
}
