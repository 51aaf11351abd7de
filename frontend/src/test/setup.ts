import { afterAll, afterEach, vi } from "vitest";
import { initialAppState, useAppStore } from "../store/appStore";
// The pages behind the welcome page come in a chunk that the running app
// fetches after its first frame; tests render them at once.
import "../app/bookPages";
import "../app/restPages";
import { holdStartReads } from "../bridge/startReads";

// Nor do the reads that a start holds until its first frame wait in tests.
holdStartReads(Promise.resolve());

// jsdom lays nothing out and its ranges lack the measuring calls; the editor
// asks a range for them when the focus comes back to it (as it does when a
// menu or dialog closes).
const emptyRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= emptyRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

// Every rendering test drives React through act().
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  vi.useRealTimers();
  delete window.__QUILLSTEAD_IPC__;
  useAppStore.setState(initialAppState, true);
  sessionStorage.clear();
  localStorage.clear();
  window.history.replaceState(null, "", "/");
  document.body.innerHTML = "";
});

// A page's rest waits (a history entry kept once edits pause, a save once
// typing stops) may outlive a file's last test. The environment is torn down
// after the file, and such a wait firing then fails the run for nothing, so
// the waits still pending when the file ends are dropped.
const pendingWaits = new Set<ReturnType<typeof setTimeout>>();
const realSetTimeout = globalThis.setTimeout;
const realClearTimeout = globalThis.clearTimeout;
globalThis.setTimeout = Object.assign((handler: TimerHandler, ms?: number, ...args: unknown[]) => {
  const id = realSetTimeout(() => {
    pendingWaits.delete(id);
    if (typeof handler === "function") (handler as (...a: unknown[]) => void)(...args);
  }, ms);
  pendingWaits.add(id);
  return id;
}, realSetTimeout) as typeof setTimeout;
globalThis.clearTimeout = ((id?: ReturnType<typeof setTimeout>) => {
  if (id !== undefined) pendingWaits.delete(id);
  realClearTimeout(id);
}) as typeof clearTimeout;
afterAll(() => {
  for (const id of pendingWaits) realClearTimeout(id);
  pendingWaits.clear();
});
