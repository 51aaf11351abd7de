import { useEffect, useMemo, useSyncExternalStore } from "react";
import { VidozodAgent } from "../agent/VidozodAgent";
import { panelDeps } from "./panelDeps";

/**
 * One agent per book: another path or book revision makes a new one, so each
 * book keeps its own record. The agent is attached while the panel shows it.
 */
export function usePanelAgent(bookPath: string, bookRevision: number) {
  const agent = useMemo(() => new VidozodAgent(bookPath, bookRevision, panelDeps()), [bookPath, bookRevision]);
  useEffect(() => agent.attach(), [agent]);
  const snapshot = useSyncExternalStore(agent.subscribe, agent.getSnapshot);
  return { agent, snapshot };
}
