import { invoke } from "./transport";

type Command = (...args: never[]) => Promise<unknown>;

/**
 * Book commands, one method per back-end command: the method is the command
 * name in camelCase, arguments are positional with the book path first, and
 * optional arguments are left out of the sent object when not given. Calls go
 * through invokeWithDraft so they act on the active draft.
 */
export const api = {} satisfies Record<string, Command>;

/**
 * Commands between the main window and the inspiration orb. They concern
 * windows, not a draft, so they go straight to the transport.
 */
export const inspirationApi = {
  /** null: no close is waiting; otherwise whether the app should quit. */
  pendingClose: () => invoke("orb_pending_close") as Promise<boolean | null>,
  closeMain: (quit: boolean) => invoke("close_main_window", { quit }) as Promise<void>,
  orbFinishQuit: (saved: boolean) => invoke("orb_finish_quit", { saved }) as Promise<void>,
} satisfies Record<string, Command>;
