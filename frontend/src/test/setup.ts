import { afterEach, vi } from "vitest";
import { initialAppState, useAppStore } from "../store/appStore";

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
