import { invoke, type InvokeOptions } from "./transport";

const own = (o: object, key: string) => Object.prototype.hasOwnProperty.call(o, key);

let activeDraft: () => number | undefined = () => undefined;

/** Tells the bridge where to read the draft the writer is looking at; the store does so once. */
export function setActiveDraftSource(source: () => number | undefined): void {
  activeDraft = source;
}

/**
 * Book commands act on the draft the writer is looking at, so calls that name
 * a book carry the active draft unless the caller chose one (even undefined).
 */
export function invokeWithDraft<T = unknown>(cmd: string, args?: object, options?: InvokeOptions): Promise<T> {
  let sent = args;
  if (args && own(args, "bookPath") && !own(args, "activeDraftId")) {
    sent = { ...args, activeDraftId: activeDraft() };
  }
  return invoke(cmd, sent, options) as Promise<T>;
}
