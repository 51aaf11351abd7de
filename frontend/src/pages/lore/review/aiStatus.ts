import { invokeWithDraft } from "../../../bridge/draft";
import { useAppStore } from "../../../store/appStore";

// The store keeps the last AI status answer of the open book under `ai`.

/** Whether the last status answer shows a run of the book at work. */
export function aiRunning(ai: unknown): boolean {
  return typeof ai === "object" && ai !== null && (ai as { running?: unknown }).running != null;
}

/**
 * Whether the review has anything to show: the counts of the last status
 * answer, or true while no answer is known yet.
 */
export function aiWaiting(ai: unknown): boolean {
  if (typeof ai !== "object" || ai === null) return true;
  const { pending, changes, arcProposals } = ai as { pending?: unknown; changes?: unknown; arcProposals?: unknown };
  const counts = [pending, changes, arcProposals].filter((n): n is number => typeof n === "number");
  return counts.length === 0 || counts.some((n) => n > 0);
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
