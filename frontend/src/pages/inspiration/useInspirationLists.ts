import { useEffect, useRef, useState } from "react";
import { errorText, subscribe } from "../../bridge";
import { INSPIRATION_CHANGED, inspirationLibrary, type InspirationCatalog, type InspirationItem } from "../../bridge/wireInspiration";
import { elsewhereQuery, listQuery, PAGE_SIZE, SEARCH_DELAY_MS, type Filters } from "./inspirationModel";

export interface ListState {
  items: InspirationItem[];
  more: boolean;
  elsewhere: boolean;
  error: string | null;
}

/**
 * The catalogue and the list of the page: read on show, after every change of
 * the query (the search after a quiet moment), on every refresh, and when the
 * open book changes. A newer load makes an older one void.
 */
export function useInspirationLists(filters: Filters, search: string, bookPath: string) {
  const [refresh, setRefresh] = useState(0);
  const [catalog, setCatalog] = useState<InspirationCatalog | null>(null);
  const [recovered, setRecovered] = useState<string | null>(null);
  const [catalogError, setCatalogError] = useState<string | null>(null);
  const [list, setList] = useState<ListState | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const generation = useRef(0);
  const bump = () => setRefresh((n) => n + 1);

  useEffect(() => {
    const stop = subscribe(INSPIRATION_CHANGED, () => setRefresh((n) => n + 1));
    return () => stop();
  }, []);

  useEffect(() => {
    let live = true;
    inspirationLibrary.catalog().then(
      (answer) => {
        if (!live) return;
        setCatalog(answer);
        setCatalogError(null);
        // The notice stays for the whole run once the store was rebuilt.
        if (answer.recovered) setRecovered(answer.recovered);
      },
      (failure) => live && setCatalogError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [refresh, bookPath]);

  useEffect(() => {
    const asked = ++generation.current;
    const current = () => generation.current === asked;
    const read = async () => {
      let step = "读取灵感";
      try {
        const items = await inspirationLibrary.list(listQuery(filters, search));
        let elsewhere = false;
        const other = items.length === 0 ? elsewhereQuery(filters, search) : null;
        if (other) {
          step = "检查全部灵感";
          elsewhere = (await inspirationLibrary.list(other)).length > 0;
        }
        if (current()) setList({ items, more: items.length === PAGE_SIZE, elsewhere, error: null });
      } catch (failure) {
        if (current()) setList({ items: [], more: false, elsewhere: false, error: step + "失败。" + errorText(failure) });
      }
    };
    const timer = setTimeout(() => void read(), search === "" ? 0 : SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [filters, search, refresh, bookPath]);

  const loadMore = async () => {
    if (!list || loadingMore) return;
    const asked = generation.current;
    setLoadingMore(true);
    try {
      const items = await inspirationLibrary.list(listQuery(filters, search, list.items.length));
      if (generation.current !== asked) return;
      setList((shown) => shown && { ...shown, items: [...shown.items, ...items], more: items.length === PAGE_SIZE });
    } catch (failure) {
      if (generation.current === asked) setList((shown) => shown && { ...shown, error: "读取灵感失败。" + errorText(failure) });
    } finally {
      setLoadingMore(false);
    }
  };

  return { refresh, bump, catalog, recovered, catalogError, list, loadMore, loadingMore };
}
