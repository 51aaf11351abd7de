import { invokeWithDraft } from "../../../bridge/draft";
import { useAppStore } from "../../../store/appStore";

// The store keeps the last AI status answer of the open book under `ai`.

/** Whether the last status answer shows a run of the book at work. */
export function aiRunning(ai: unknown): boolean {
  return typeof ai === "object" && ai !== null && (ai as { running?: unknown }).running != null;
}

/** Asks for the book's AI status again; an answer for a book no longer open is dropped. */
export function refreshAiStatus(bookPath: string): void {
  invokeWithDraft<unknown>("ai_status", { bookPath }).then(
    (ai) => {
      if (useAppStore.getState().book?.path === bookPath) useAppStore.setState({ ai });
    },
    () => undefined,
  );
}
