import { afterEach, vi } from "vitest";
import { initialAppState, useAppStore } from "../store/appStore";

afterEach(() => {
  vi.useRealTimers();
  delete window.__QUILLSTEAD_IPC__;
  useAppStore.setState(initialAppState, true);
  sessionStorage.clear();
  localStorage.clear();
  window.history.replaceState(null, "", "/");
  document.body.innerHTML = "";
});
