// The parts of the agent's dependencies that come straight from the main
// window: its commands and its store. The panel adds the tool registry's.
import { api } from "../../bridge/api";
import { vidozodApi } from "../../bridge/wireVidozod";
import { useAppStore } from "../../store/appStore";
import type { AgentDeps } from "./types";

export function storeDeps(): Pick<AgentDeps, "api" | "getState" | "subscribe" | "flushPending"> {
  return {
    api: { ...vidozodApi, backupNow: api.backupNow },
    getState: useAppStore.getState,
    subscribe: (listener) => useAppStore.subscribe(listener),
    // The active editor replaces the store's flush, so it is looked up at each call.
    flushPending: () => useAppStore.getState().flushPending(),
  };
}
