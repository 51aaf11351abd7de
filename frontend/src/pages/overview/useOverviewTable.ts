import { useEffect, useRef, useState } from "react";
import { api, type EntitySummary } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { homeApi, type OverviewTable } from "../../bridge/wireHome";
import { useAppStore } from "../../store/appStore";

/**
 * The detailed appearance table of one draft and the book's cards, read again
 * when arcs, cards or text change and whenever the tab comes back.
 */
export function useOverviewTable(bookPath: string, draftId: number, tabId: string) {
  const arcVersion = useAppStore((s) => s.arcVersion);
  const loreVersion = useAppStore((s) => s.loreVersion);
  const textVersion = useAppStore((s) => s.textVersion);
  const [table, setTable] = useState<OverviewTable | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const [catalogue, setCatalogue] = useState<Map<number, EntitySummary>>(new Map());

  // Chapter saves in another tab raise no version: the map is read again each time its tab comes back.
  const active = useAppStore((s) => s.activeTabId === tabId);
  const [returns, setReturns] = useState(0);
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current) setReturns((n) => n + 1);
    wasActive.current = active;
  }, [active]);

  useEffect(() => {
    let live = true;
    setLoadError(null);
    homeApi.overview(bookPath, { draftId, detailed: true }).then(
      (answer) => {
        if (live) setTable(answer);
      },
      (failure) => {
        if (!live) return;
        setTable(null);
        setLoadError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [bookPath, draftId, arcVersion, loreVersion, textVersion, retry, returns]);

  useEffect(() => {
    let live = true;
    api.listEntities(bookPath, draftId).then(
      (cards) => live && setCatalogue(new Map(cards.map((c) => [c.id, c]))),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [bookPath, draftId, loreVersion]);

  const again = () => setRetry((n) => n + 1);
  return { table, setTable, loadError, retry: again, catalogue };
}
