import { useAppStore } from "../store/appStore";
import { invoke } from "./transport";

const own = (o: object, key: string) => Object.prototype.hasOwnProperty.call(o, key);

/**
 * Book commands act on the draft the writer is looking at, so calls that name
 * a book carry the active draft unless the caller chose one (even undefined).
 */
export function invokeWithDraft<T = unknown>(cmd: string, args?: object): Promise<T> {
  let sent = args;
  if (args && own(args, "bookPath") && !own(args, "activeDraftId")) {
    sent = { ...args, activeDraftId: useAppStore.getState().draftId };
  }
  return invoke(cmd, sent) as Promise<T>;
}
