import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import { factsApi, type FactsRelations, type FactsTimeline } from "../../bridge/wireFacts";
import { useAppStore } from "../../store/appStore";

export type Loaded<T> = { phase: "loading" } | { phase: "ready"; value: T } | { phase: "failed"; error: string };

/**
 * Reads the timeline and the relation tracks, again whenever the book, the
 * draft, the cards, the text or the draft's chapters (one added, deleted or
 * moved, in a tab beside this one) change; an answer to an older request is
 * dropped. A failed relation read keeps the rows already shown.
 */
export function useFactData(bookPath: string, draftId: number, entityId: number | null) {
  const bookRevision = useAppStore((s) => s.bookRevision);
  const cardVersion = useAppStore((s) => s.loreVersion);
  const textVersion = useAppStore((s) => s.textVersion);
  const catalogue = useAppStore((s) => s.chapterCatalog[draftId]);
  // The chapters in order, as the axis counts them; a save that only changes a word count keeps it.
  const chapterOrder = useMemo(() => catalogue?.map((c) => c.id).join(",") ?? "", [catalogue]);
  const [timeline, setTimeline] = useState<Loaded<FactsTimeline>>({ phase: "loading" });
  const [relations, setRelations] = useState<FactsRelations | null>(null);
  const [retries, setRetries] = useState(0);
  const asked = useRef(0);
  const scope = `${bookPath}\n${bookRevision}\n${draftId}\n${entityId ?? ""}`;
  const shownScope = useRef(scope);

  useEffect(() => {
    if (!bookPath) return;
    const request = ++asked.current;
    const current = () => request === asked.current;
    // A new book, draft or card starts empty; a reload of the same keeps what is shown.
    if (shownScope.current !== scope) {
      shownScope.current = scope;
      setTimeline({ phase: "loading" });
      setRelations(null);
    }
    factsApi.timeline(bookPath, draftId, entityId === null ? undefined : [entityId]).then(
      (value) => current() && setTimeline({ phase: "ready", value }),
      (failure) => current() && setTimeline({ phase: "failed", error: errorText(failure) }),
    );
    factsApi.relations(bookPath, draftId).then(
      (value) => current() && setRelations(value),
      (failure) => current() && useAppStore.getState().showToast(errorText(failure)),
    );
  }, [scope, bookPath, draftId, entityId, cardVersion, textVersion, chapterOrder, retries]);

  return { timeline, relations, retry: () => setRetries((n) => n + 1) };
}
