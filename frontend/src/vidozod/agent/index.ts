export { VidozodAgent } from "./VidozodAgent";
export { storeDeps } from "./storeDeps";
export { foldContext } from "./fold";
export { toolResultText } from "./resultText";
export { SYSTEM_PROMPT } from "./texts";
export type { AgentDeps, AgentApi, AgentStoreState, AgentLocation, VidozodEntry, VidozodSnapshot, AgentPhase, AgentDecision } from "./types";
