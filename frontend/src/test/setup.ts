import { afterEach, vi } from "vitest";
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
