import { invoke } from "./transport";

/** The orb's layouts, in the order the back end counts them. */
export type OrbMode = "compact" | "hover" | "menu" | "recent" | "batch" | "note" | "notice";
export type OrbEdge = "left" | "free" | "right";
export type OrbActionName = "clipboard" | "screen" | "note" | "open" | "library" | "settings" | "hide" | "show" | "quit";

export interface OrbNotice {
  text: string;
  id: number | null;
  failure: boolean;
}
export interface OrbIntake {
  note: boolean;
  notices: OrbNotice[];
}
export interface OrbAppearance {
  theme: string;
  look: string;
}
export interface ShortcutStatus {
  bindings: Record<string, string>;
  conflicts: Record<string, string>;
  autostartError: string | null;
}
export interface ItemSummary {
  id: number;
  body: string;
  note: string;
  bookUid: string | null;
  pending: boolean;
}
export interface OrbDraft {
  body: string;
  bookUid: string | null;
  moveBook: boolean;
  token: string;
  thumbnailPath: string | null;
}
export interface DraftCommit {
  id: number;
  bookUid: string | null;
}
/** What the main window is asked to show. */
export interface MainRequest {
  route: "open" | "library" | "settings";
  shortcut: string | null;
  id: number | null;
  sequence: number;
}

const call = <T>(cmd: string, args?: object) => invoke(cmd, args) as Promise<T>;
const itemArgs = (itemId: number | null) => (itemId === null ? {} : { itemId });

/** The orb window's commands. */
export const orbApi = {
  ready: () => call<OrbAppearance>("orb_ready"),
  take: () => call<OrbIntake>("orb_take"),
  status: () => call<ShortcutStatus>("orb_status"),
  position: () => call<OrbEdge>("orb_position"),
  layout: (mode: OrbMode, height?: number, settled?: boolean) => call<OrbEdge>("orb_layout", { mode, height, settled }),
  action: (action: OrbActionName, id?: number | null, shortcut?: string | null) => call<null>("orb_action", { action, id, shortcut }),
  finishQuit: (saved: boolean) => call<null>("orb_finish_quit", { saved }),
  drag: (phase: "start" | "move" | "end", offset?: [number, number]) => call<OrbEdge>("orb_drag", offset ? { phase, offset } : { phase }),
  draft: (itemId: number | null) => call<OrbDraft>("inspiration_draft", itemArgs(itemId)),
  saveDraft: (itemId: number | null, draft: OrbDraft) => call<null>("inspiration_save_draft", { draft, ...itemArgs(itemId) }),
  commitDraft: (itemId: number | null, token: string) => call<DraftCommit>("inspiration_commit_draft", { token, ...itemArgs(itemId) }),
  summaries: (id?: number) => call<ItemSummary[]>("inspiration_summaries", id === undefined ? {} : { id }),
};

/** The main window's side of the orb. */
export const orbMainApi = {
  mainRequest: (acknowledged?: number) => call<MainRequest | null>("orb_main_request", acknowledged === undefined ? {} : { acknowledged }),
  avoidLine: (top: number, bottom: number) => call<null>("orb_avoid_line", { line: [top, bottom] }),
};
