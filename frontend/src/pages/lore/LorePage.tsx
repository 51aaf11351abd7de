import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent as ReactDragEvent,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { api, type CustomEntityType, type EntityCard, type EntityMoveDestination, type EntitySummary, type TypeChangeUndo } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { MenuButton, PopupMenu } from "../../shell/PopupMenu";
import { usePanelTour } from "../../shell/TourLayer";
import { isModuleOn, useAppStore, type TabSaveState } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import type { Page } from "../../store/pages";
import { CardEditor } from "./CardEditor";
import { AppearancesDialog } from "./Appearances";
import { CardList, CardMenuEntries, soloHeld, useCtrlHeld, type RowDrag } from "./CardList";
import { AskDialog, CategoryDialog } from "./LoreDialogs";
import { CardSaves, fieldOf, inputText, linkOf, saveStateLine, UNSAVED_TEXT, type CardChange, type UnsavableCard } from "./cardSaves";
import {
  ancestorsOf,
  cardAfterDelete,
  descendantIds,
  rangeBetween,
  foldedKey,
  listedCards,
  listRows,
  nameFromSearch,
  parentChoices,
  readFolded,
  readView,
  typeChoices,
  typeCounts,
  typeLabel,
  writeFolded,
  sameButParent,
  writeView,
  type LoreView,
  type TypeChoice,
} from "./loreList";
import { dropOnCard, dropOnTop, sourcesOf } from "./moves";
import { RenamePanel } from "./RenamePanel";
import { useMoves } from "./useMoves";
import { useRenames } from "./useRenames";
import "./lore.css";

const store = () => useAppStore.getState();

interface Shown {
  card: EntityCard;
  mentions: number | null;
  /** Counts the openings, so the pane is built afresh for each and kept across saves. */
  opening: number;
  /** What the pane edits, as the card was when it opened. */
  base: CardChange;
  /** Opened right after it was created here. */
  created: boolean;
}

function changeBase(card: EntityCard): CardChange {
  const { name, notes, aliases, excludes } = card;
  const links = card.links.map(linkOf);
  return { input: { name, notes, aliases, excludes, fields: card.fields.map(fieldOf), links }, readLinks: links };
}

type ListState = { phase: "loading" } | { phase: "failed"; error: string } | { phase: "ready"; cards: EntitySummary[] };

/**
 * The lore page: the cards of the open book and draft by type, with search
 * and folded parents, beside the shown card. Every answer is checked on
 * arrival against the book, the draft and the request it belongs to, so a
 * late answer never replaces a newer one.
 */
export function LorePage({ page }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const bookRevision = useAppStore((s) => s.bookRevision);
  const drafts = useAppStore((s) => s.drafts);
  const textVersion = useAppStore((s) => s.textVersion);
  const loreChange = useAppStore((s) => s.loreChange);
  const draftId = page.draftScope ?? 1;
  const novelDraftId = drafts.find((d) => d.kind !== "script")?.id ?? 1;
  const draftTitle = drafts.length > 1 ? drafts.find((d) => d.id === draftId)?.title : undefined;
  const screenplay = drafts.find((d) => d.id === draftId)?.kind === "script";
  const adaptOn = useAppStore((s) => isModuleOn(s.prefs, "scriptAdapt"));

  const [list, setList] = useState<ListState>({ phase: "loading" });
  const [categories, setCategories] = useState<CustomEntityType[]>([]);
  const [shown, setShown] = useState<Shown | null>(null);
  const [filter, setFilter] = useState<ReadonlySet<string>>(() => new Set());
  const [search, setSearch] = useState("");
  const [view, setView] = useState<LoreView>(() => (page.mode === "changes" || page.mode === "cards" ? page.mode : readView()));
  const foldKey = foldedKey("quillstead:lore-folded:", bookPath, draftId, novelDraftId);
  const [folded, setFolded] = useState(() => readFolded(foldKey));
  const [saveState, setSaveState] = useState<TabSaveState>("idle");
  const [lost, setLost] = useState<UnsavableCard | null>(null);

  // Bumped by every card request, so only the newest answer lands.
  const requests = useRef(0);
  const shownId = useRef<number | null>(typeof page.entity === "number" ? page.entity : null);
  // The card this page created last, until it opens.
  const justCreated = useRef<number | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const sameContext = useCallback(() => {
    const s = store();
    return alive.current && s.book?.path === bookPath && s.bookRevision === bookRevision && s.draftId === draftId;
  }, [bookPath, bookRevision, draftId]);

  // The counts change only with the texts and the cards' names, and reading them costs about what the
  // whole index does: one read serves every card opened until the list is read again or a card is saved.
  const namedCounts = useRef<Promise<Record<string, number> | null> | null>(null);
  const mentionCounts = useCallback(() => {
    if (namedCounts.current) return namedCounts.current;
    const asked = api.mentionCounts(bookPath).catch(() => null);
    namedCounts.current = asked;
    // A failed read is asked again by the next card.
    void asked.then((found) => found === null && namedCounts.current === asked && (namedCounts.current = null));
    return asked;
  }, [bookPath]);

  const saves = useMemo(
    () =>
      new CardSaves({
        bookPath,
        draftId: () => store().draftId,
        onSaved: (cardId, card) => {
          namedCounts.current = null;
          store().cardSaved(bookPath);
          setShown((now) => (now && now.card.id === cardId ? { ...now, card } : now));
          setList((now) =>
            now.phase === "ready" ? { ...now, cards: now.cards.map((c) => (c.id === cardId ? { ...c, name: card.name, aliases: card.aliases } : c)) } : now,
          );
        },
        onStateChange: setSaveState,
        onUnsavable: setLost,
      }),
    // A page keeps its draft for life (another draft is another page), so the book alone keys the queue.
    [bookPath],
  );
  // A change that can never be saved is not "saved": the tab says so until the card is read again.
  useEffect(() => store().setTabSaveState(lost ? "error" : saveState), [lost, saveState]);

  // Other parts of the window wait for the cards through the store; leaving writes what is left.
  useEffect(() => {
    const flush = async () => {
      if (!(await saves.flush())) throw UNSAVED_TEXT;
    };
    store().setFlushPending(flush);
    return () => {
      void saves
        .flush()
        .then((done) => done || store().showToast(UNSAVED_TEXT))
        .finally(() => {
          saves.dispose();
          if (store().flushPending === flush) store().setFlushPending(null);
        });
    };
  }, [saves]);

  const flushCards = useCallback(() => saves.flush(), [saves]);
  const shownCard = useCallback(() => shownId.current, []);
  const renames = useRenames({ bookPath, sameContext, flush: flushCards, shownCard });
  const { keepFor: keepRenameFor } = renames;
  const cardsNow = useRef<ReadonlyMap<number, EntitySummary>>(new Map());
  const moves = useMoves({ bookPath, owner: `${bookPath}\n${bookRevision}\n${draftId}`, sameContext, flush: flushCards, cards: () => cardsNow.current });

  const openCard = useCallback(
    /** `gentle`: a reread that differs from the shown card in its parent alone keeps the editor as it is. */
    async (id: number, firstVisit = false, gentle = false) => {
      const request = ++requests.current;
      const fresh = () => request === requests.current && sameContext();
      setSelected(new Set());
      anchor.current = null;
      if (!(await saves.flush())) {
        if (fresh()) store().showToast(UNSAVED_TEXT);
        return;
      }
      if (!fresh()) return;
      try {
        const [card, named] = await Promise.all([api.getEntity(bookPath, id), mentionCounts()]);
        if (!fresh()) return;
        const count = named?.[String(id)];
        shownId.current = id;
        keepRenameFor(id);
        saves.opened(card);
        const mentions = typeof count === "number" ? count : null;
        const created = justCreated.current === id;
        justCreated.current = null;
        setShown((now) =>
          gentle && now && now.card.id === id && sameButParent(now.card, card)
            ? { ...now, card, mentions }
            : { card, mentions, opening: (now?.opening ?? 0) + 1, base: changeBase(card), created },
        );
        store().rememberPage(bookPath, { view: "lore", draftScope: draftId, entity: id }, firstVisit);
      } catch (failure) {
        if (fresh()) store().showToast(errorText(failure));
      }
    },
    [bookPath, draftId, sameContext, saves, keepRenameFor, mentionCounts],
  );
  /**
   * Loads the list, then shows the card `pick` chooses, else the one asked for, the one shown before, or the first.
   * `gentle` keeps the editor when the shown card only moved in the tree; `quiet` tells a failure in a toast
   * and leaves the page as it is.
   */
  const loadList = useCallback(
    async (
      reopen: boolean,
      { pick, gentle = false, quiet = false }: { pick?: (cards: EntitySummary[]) => number | null; gentle?: boolean; quiet?: boolean } = {},
    ) => {
      namedCounts.current = null;
      try {
        const cards = await api.listEntities(bookPath);
        if (!sameContext()) return;
        setList({ phase: "ready", cards });
        const focus = store().loreFocus;
        if (typeof focus === "number") useAppStore.setState({ loreFocus: null });
        const wanted = typeof focus === "number" ? focus : shownId.current;
        const target = pick ? pick(cards) : cards.some((c) => c.id === wanted) ? wanted : (cards[0]?.id ?? null);
        if (target === null) {
          requests.current++;
          shownId.current = null;
          setShown(null);
        } else if (reopen || target !== shownId.current) void openCard(target, true, gentle);
        return cards;
      } catch (failure) {
        if (!sameContext()) return null;
        if (quiet) store().showToast(errorText(failure));
        else setList({ phase: "failed", error: errorText(failure) });
        return null;
      }
    },
    [bookPath, openCard, sameContext],
  );

  useEffect(() => {
    setList({ phase: "loading" });
    void loadList(true);
  }, [loadList]);

  useEffect(() => {
    api.listCustomEntityTypes(bookPath).then(
      // Categories created meanwhile stay.
      (found) => sameContext() && setCategories((now) => [...found, ...now.filter((c) => !found.some((f) => f.id === c.id))]),
      (failure) => sameContext() && store().showToast("没能读取设定分类：" + errorText(failure)),
    );
  }, [bookPath, bookRevision, sameContext]);

  // The chapter texts or another page changed the cards: read both again.
  const [catchingUp, setCatchingUp] = useState(false);
  const seenSignals = useRef({ textVersion, loreChange });
  useEffect(() => {
    const seen = seenSignals.current;
    if (seen.textVersion === textVersion && seen.loreChange === loreChange) return;
    const reported = seen.loreChange !== loreChange ? loreChange : null;
    seenSignals.current = { textVersion, loreChange };
    // Changes still typed go first; while they cannot be written the reload waits and tries again.
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    if (reported) setCatchingUp(true);
    const refresh = async () => {
      if (!(await saves.flush())) {
        if (!stopped) timer = setTimeout(() => void refresh(), 2000);
        return;
      }
      if (stopped) return;
      // A reported change that cannot be read is the page's failure; a text change only a notice.
      const fresh = await loadList(true, { gentle: true, quiet: !reported });
      if (!stopped) setCatchingUp(false);
      if (!fresh || stopped || !reported || reported.parentIds.length === 0) return;
      const open = ancestorsOf(fresh, reported.parentIds);
      setFolded((now) => {
        const next = new Set([...now].filter((id) => !open.has(id)));
        writeFolded(foldKey, next);
        return next;
      });
    };
    void refresh();
    return () => {
      stopped = true;
      setCatchingUp(false);
      if (timer !== null) clearTimeout(timer);
    };
  }, [textVersion, loreChange, loadList, saves, foldKey]);

  const cards = useMemo(() => (list.phase === "ready" ? list.cards : []), [list]);
  const byId = useMemo(() => new Map(cards.map((c) => [c.id, c])), [cards]);
  cardsNow.current = byId;
  const types = useMemo(() => typeChoices(categories), [categories]);
  const counts = useMemo(() => typeCounts(cards), [cards]);
  const listed = useMemo(() => listedCards(cards, filter, search), [cards, filter, search]);
  const rows = useMemo(() => listRows(listed, search, folded), [listed, search, folded]);

  const showFilter = (next: ReadonlySet<string>) => {
    setFilter(next);
    keepSelected(listedCards(cards, next, search));
  };
  const toggleType = (type: string) => {
    const next = new Set(filter);
    if (!next.delete(type)) next.add(type);
    showFilter(next);
  };
  const showSearch = (text: string) => {
    setSearch(text);
    keepSelected(listedCards(cards, filter, text));
  };

  const toggleFold = (id: number) => {
    const next = new Set(folded);
    if (!next.delete(id)) {
      next.add(id);
      const below = descendantIds(listed, id);
      keepSelected(listed.filter((c) => !below.has(c.id)));
    }
    setFolded(next);
    writeFolded(foldKey, next);
  };

  const switchView = async (next: LoreView) => {
    if (next === view) return;
    if (!(await saves.flush())) return store().showToast(UNSAVED_TEXT);
    if (!sameContext()) return;
    setView(next);
    writeView(next);
    store().rememberPage(bookPath, { view: "lore", draftScope: draftId, mode: next, ...(shownId.current === null ? {} : { entity: shownId.current }) });
  };

  const [creating, setCreating] = useState(false);
  const create = async (type: string) => {
    const name = nameFromSearch(cards, search);
    setCreating(true);
    try {
      await store().flushPending();
      const card = await api.createEntity(bookPath, type, name);
      if (!sameContext()) return;
      setSearch("");
      setSelected(new Set());
      if (filter.size > 0 && !filter.has(type)) setFilter(new Set());
      shownId.current = card.id;
      justCreated.current = card.id;
      await loadList(true);
    } catch (failure) {
      if (sameContext()) store().showToast(errorText(failure));
    } finally {
      if (alive.current) setCreating(false);
    }
  };

  // Reading the card again drops the kept change; the author has had the chance to copy it.
  const reloadLost = (gone: UnsavableCard) => {
    setLost(null);
    shownId.current = gone.cardId;
    void loadList(true);
  };

  const [asking, setAsking] = useState<{ title: string; text: string; yes: string; answer: (yes: boolean) => void } | null>(null);
  const ask = (title: string, text: string, yes: string) =>
    new Promise<boolean>((resolve) =>
      setAsking({
        title,
        text,
        yes,
        answer: (answer) => {
          setAsking(null);
          resolve(answer);
        },
      }),
    );

  /** Deletes one card or several, with an undo in the toast. */
  const deleteCards = async (ids: number[]) => {
    if (ids.length === 0) return;
    if (!(await saves.flush())) return store().showToast(UNSAVED_TEXT);
    if (!sameContext()) return;
    // The world board is not part of this build, so nothing on it can use the cards.
    const before = cards.map((c) => c.id);
    const name = byId.get(ids[0])?.name ?? (shown?.card.id === ids[0] ? shown.card.name : "");
    try {
      if (ids.length === 1) await api.deleteEntity(bookPath, ids[0]);
      else await api.deleteEntities(bookPath, ids);
    } catch (failure) {
      if (sameContext()) store().showToast(errorText(failure));
      return;
    }
    if (!sameContext()) return;
    const gone = new Set(ids);
    setSelected((now) => new Set([...now].filter((id) => !gone.has(id))));
    await loadList(false, {
      pick: (after) =>
        cardAfterDelete(
          before,
          gone,
          shownId.current,
          after.map((c) => c.id),
        ),
    });
    store().showToast(ids.length === 1 ? `已删除「${name}」` : `已删除 ${ids.length} 个设定`, { label: "撤销", run: () => void restoreCards(ids) });
  };

  /** Delete in the list: the selection, else the shown card, only after the author says yes. */
  const deleteAsked = async () => {
    const ids = selected.size > 0 ? [...selected] : shown ? [shown.card.id] : [];
    if (ids.length === 0) return;
    const what = ids.length === 1 ? `「${byId.get(ids[0])?.name ?? shown?.card.name ?? ""}」` : `这 ${ids.length} 个设定`;
    if (await ask("删除设定", `删除${what}？删除后可以在提示里撤销。`, "删除")) await deleteCards(ids);
  };

  const restoreCards = async (ids: number[]) => {
    try {
      if (ids.length === 1) await api.restoreEntity(bookPath, ids[0]);
      else await api.restoreEntities(bookPath, ids);
    } catch (failure) {
      if (sameContext()) store().showToast(errorText(failure));
      return;
    }
    if (!sameContext()) return;
    // One card comes back into view; after several the shown card stays.
    if (ids.length === 1) await loadList(false, { pick: (after) => (after.some((c) => c.id === ids[0]) ? ids[0] : (after[0]?.id ?? null)) });
    else await loadList(false);
  };

  // While a type or parent change is asked about or runs, the list and the card stand still.
  const [busy, setBusy] = useState(false);
  const names = (ids: readonly number[]) => ids.map((id) => `「${byId.get(id)?.name ?? ""}」`).join("");

  /** Moves cards into another type after a confirmation, with one undo for all of them in the toast. */
  const changeType = async (ids: number[], type: string) => {
    const from = [...new Set(ids.map((id) => typeLabel(byId.get(id)?.type ?? "")))].join("、");
    setBusy(true);
    try {
      const text = `把${names(ids)}从${from}改成${typeLabel(type)}。卡上的资料和关联会写进备注，下级设定会移到列表顶层。`;
      if (!(await ask("改设定类型", text, "确认改类型"))) return;
      if (!(await saves.flush())) return store().showToast(UNSAVED_TEXT);
      if (!sameContext()) return;
      const undos: TypeChangeUndo[] = [];
      let removed = 0;
      let failure: unknown = null;
      for (const id of ids) {
        try {
          const answer = await api.changeEntityType(bookPath, id, type);
          undos.push(answer.undo);
          removed += answer.backlinksRemoved;
        } catch (problem) {
          failure = problem;
          break;
        }
      }
      if (!sameContext()) return;
      await loadList(true, { quiet: true });
      const undo = undos.length > 0 ? { label: "撤销", run: () => void undoTypeChange(undos) } : undefined;
      if (failure !== null) store().showToast(undos.length > 0 ? `${errorText(failure)}（已改好 ${undos.length} 个）` : errorText(failure), undo);
      else {
        const gone = removed > 0 ? `，别的设定指向它的 ${removed} 条关联已去掉` : "";
        store().showToast(`已把${ids.length === 1 ? names(ids) : ` ${ids.length} 个设定`}改成${typeLabel(type)}${gone}`, undo);
      }
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  /** Hands the records back newest first, so each card returns to what its own change took. */
  const undoTypeChange = async (undos: TypeChangeUndo[]) => {
    if (!(await saves.flush())) return store().showToast(UNSAVED_TEXT);
    if (!sameContext()) return;
    try {
      for (const undo of [...undos].reverse()) await api.undoEntityTypeChange(bookPath, undo);
    } catch (failure) {
      if (sameContext()) store().showToast(errorText(failure));
    }
    if (!sameContext()) return;
    const first = undos[0].entityId;
    await loadList(true, { pick: (after) => (after.some((c) => c.id === first) ? first : shownId.current), quiet: true });
  };

  /** Puts cards under a parent (null: the top level), with an undo that puts each back where it stood. */
  const setParent = (ids: number[], parentId: number | null) =>
    void moveParents(
      ids.map((id) => [id, parentId]),
      true,
    );
  const moveParents = async (moves: [number, number | null][], offerUndo: boolean) => {
    if (!(await saves.flush())) return store().showToast(UNSAVED_TEXT);
    if (!sameContext()) return;
    setBusy(true);
    // Each call answers the live parent the card had, which is where the undo puts it.
    const before: [number, number | null][] = [];
    let failure: unknown = null;
    try {
      for (const [id, parentId] of moves) before.push([id, await api.setEntityParent(bookPath, id, parentId)]);
    } catch (problem) {
      failure = problem;
    } finally {
      if (alive.current) setBusy(false);
    }
    if (!sameContext()) return;
    const fresh = await loadList(true, { gentle: true, quiet: true });
    // The moved cards stay in sight: their new parents and those above unfold.
    const targets = moves.map(([, parentId]) => parentId).filter((id) => id !== null);
    if (fresh && targets.length > 0) {
      const open = ancestorsOf(fresh, targets);
      setFolded((now) => {
        const next = new Set([...now].filter((id) => !open.has(id)));
        writeFolded(foldKey, next);
        return next;
      });
    }
    const undo = offerUndo && before.length > 0 ? { label: "撤销", run: () => void moveParents(before, false) } : undefined;
    if (failure !== null) return void store().showToast(errorText(failure), undo);
    if (!undo) return;
    const parentId = moves[0][1];
    const what = before.length === 1 ? names([before[0][0]]) : ` ${before.length} 个设定`;
    store().showToast(parentId === null ? `已把${what}移到列表顶层` : `已把${what}放到「${byId.get(parentId)?.name ?? ""}」下`, undo);
  };

  // The multiple selection, and where a range selection starts.
  const [selected, setSelected] = useState<ReadonlySet<number>>(() => new Set());
  const anchor = useRef<number | null>(null);
  const keepSelected = (visible: readonly EntitySummary[]) =>
    setSelected((now) => {
      const ids = new Set(visible.map((c) => c.id));
      const kept = [...now].filter((id) => ids.has(id));
      return kept.length === now.size ? now : new Set(kept);
    });
  const rowClick = (id: number, e: ReactMouseEvent) => {
    const shownNow = shown?.card.id ?? null;
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(selected.size === 0 && shownNow !== null ? [shownNow] : selected);
      if (!next.delete(id)) next.add(id);
      anchor.current = id;
      setSelected(next);
    } else if (e.shiftKey) {
      setSelected(
        new Set(
          rangeBetween(
            rows.map((r) => r.card.id),
            anchor.current ?? shownNow ?? id,
            id,
          ),
        ),
      );
    } else void openCard(id);
  };
  const listKeys = (e: KeyboardEvent<HTMLDivElement>) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a") {
      e.preventDefault();
      setSelected(new Set(listed.map((c) => c.id)));
    } else if (e.key === "Escape" && selected.size > 0) {
      e.preventDefault();
      setSelected(new Set());
    }
  };
  // The menu of a card, or of the selection when the card is in it.
  const [menu, setMenu] = useState<{ x: number; y: number; ids: number[] } | null>(null);
  const openInTab = (id: number) => void openPage({ view: "lore", draftScope: draftId, entity: id }, { newTab: true });
  const rowMenu = (id: number, at: { x: number; y: number }) => setMenu({ ...at, ids: selected.has(id) ? [...selected] : [id] });

  const menuEntries = (ids: number[], close: () => void) => (
    <CardMenuEntries
      ids={ids}
      cards={byId}
      types={types}
      parents={parentChoices(cards, ids)}
      onOpenInTab={openInTab}
      onChangeType={(which, type) => void changeType(which, type)}
      onSetParent={setParent}
      onDelete={(which) => void deleteCards(which)}
      close={close}
    />
  );

  const rowIds = new Set(rows.map((r) => r.card.id));
  const hiddenSelected = [...selected].filter((id) => !rowIds.has(id)).length;

  const [categoryOpen, setCategoryOpen] = useState(false);
  const categoryCreated = (made: CustomEntityType) => {
    setCategoryOpen(false);
    setCategories((now) => (now.some((c) => c.id === made.id) ? now : [...now, made]));
    showFilter(new Set([made.id]));
    setSearch("");
  };
  const categoryButton = (
    <button type="button" className="lore-filter lore-category" onClick={() => setCategoryOpen(true)}>
      + 分类
    </button>
  );

  const searchKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    e.preventDefault();
    const first = rows[0];
    if (first) void openCard(first.card.id);
  };

  const moving = useAppStore((s) => Boolean(s.loreMoving));
  const still = busy || moving || catchingUp;

  // Dragging: the cards picked up (the selection, when the row is in it) until the drop.
  const [dragged, setDragged] = useState<EntitySummary[] | null>(null);
  const ctrl = useCtrlHeld();
  const fromTypes = (what: readonly EntitySummary[]) => [...new Set(what.map((c) => typeLabel(c.type)))].join("、");
  /** A drop that converts cards is asked about first, with the page still while the question is open. */
  const dropMove = async (what: EntitySummary[], destination: EntityMoveDestination, question: { title: string; text: string } | null) => {
    if (question) {
      setBusy(true);
      const yes = await ask(question.title, question.text, "确认改类型");
      if (alive.current) setBusy(false);
      if (!yes) return;
    }
    await moves.move(sourcesOf(what), destination);
  };
  const dropOnRow = (id: number, side: "above" | "below", solo: boolean) => {
    const target = byId.get(id);
    const what = dragged;
    setDragged(null);
    if (!target || !what) return;
    const plan = dropOnCard(what, target, side, solo);
    if (!plan) return;
    const question = plan.converts
      ? {
          title: "改类型并设上级",
          text: `把${names(what.map((c) => c.id))}从${fromTypes(what.filter((c) => c.type !== target.type))}改成${typeLabel(target.type)}，放到「${target.name}」下。卡上的资料和关联会写进备注，下级设定会移到列表顶层。`,
        }
      : null;
    void dropMove(what, plan.destination, question);
  };
  const dropOnType = (type: string) => {
    const what = dragged?.filter((c) => c.type !== type) ?? [];
    setDragged(null);
    if (what.length === 0) return;
    const text = `把${names(what.map((c) => c.id))}从${fromTypes(what)}改成${typeLabel(type)}。卡上的资料和关联会写进备注，下级设定会移到列表顶层。`;
    void dropMove(what, { kind: "type", type }, { title: "改设定类型", text });
  };
  const dropTop = (solo: boolean) => {
    const what = dragged;
    setDragged(null);
    if (what) void dropMove(what, dropOnTop(what, solo), null);
  };
  const rowDrag: RowDrag = {
    enabled: !still && saveState !== "saving",
    onStart: (id) => {
      const ids = selected.has(id) && selected.size > 1 ? [...selected] : [id];
      const what = ids.map((i) => byId.get(i)).filter((c): c is EntitySummary => c !== undefined);
      setDragged(what.length > 0 ? what : null);
      return what.length > 0;
    },
    accepts: (id) => dragged !== null && !dragged.some((c) => c.id === id),
    onDrop: dropOnRow,
    onEnd: () => setDragged(null),
  };
  /** Drop handlers of a target that takes any drag. */
  const dropTarget = (onDrop: (solo: boolean) => void) =>
    dragged
      ? {
          onDragOver: (e: ReactDragEvent) => e.preventDefault(),
          onDrop: (e: ReactDragEvent) => {
            e.preventDefault();
            onDrop(soloHeld(e, ctrl));
          },
        }
      : {};
  const [appearances, setAppearances] = useState<{ id: number; name: string } | null>(null);
  const tour = usePanelTour("lore", list.phase === "ready" && shown !== null);
  // A click anywhere but the list, the selection bar, a menu or a dialog ends the selection.
  const clickAway = (e: ReactMouseEvent) => {
    if (selected.size === 0) return;
    if ((e.target as Element).closest(".lore-list, .lore-selection, [role=menu], [role=dialog]")) return;
    setSelected(new Set());
  };

  let body;
  if (list.phase === "loading") body = <p className="lore-wait">正在读取设定…</p>;
  else if (list.phase === "failed")
    body = (
      <div className="lore-failed" role="alert">
        <p>没能读取设定：{list.error}</p>
        <button type="button" className="button" onClick={() => void loadList(true)}>
          重试
        </button>
      </div>
    );
  else if (cards.length === 0) body = <EmptyBook types={types} creating={creating} onCreate={(t) => void create(t)} categoryButton={categoryButton} />;
  else if (view === "changes") body = <p className="lore-wait">变化视图在后续版本提供。</p>;
  else
    body = (
      <div className="lore-cards">
        <aside className="lore-side" inert={still}>
          <div className="lore-filters" role="group" aria-label="按类型筛选">
            <button type="button" className="lore-filter" aria-pressed={filter.size === 0} onClick={() => showFilter(new Set())}>
              全部 <span className="lore-count">{cards.length}</span>
            </button>
            {types.map((t) => (
              <button
                key={t.id}
                type="button"
                className={dragged && dragged.some((c) => c.type !== t.id) ? "lore-filter is-drop-type" : "lore-filter"}
                aria-pressed={filter.has(t.id)}
                onClick={() => toggleType(t.id)}
                {...dropTarget(() => dropOnType(t.id))}
              >
                {t.label} <span className="lore-count">{counts.get(t.id) ?? 0}</span>
              </button>
            ))}
            {categoryButton}
          </div>
          <input
            data-tour-id="lore.search"
            className="lore-search"
            type="search"
            placeholder="搜索名字或别名"
            aria-label="搜索名字或别名"
            value={search}
            onChange={(e) => showSearch(e.target.value)}
            onKeyDown={searchKeys}
          />
          {rows.length === 0 ? (
            <p className="lore-none">没有找到{search.trim() && `「${search.trim()}」`}</p>
          ) : (
            <CardList
              rows={rows}
              shownId={shown?.card.id ?? null}
              selected={selected}
              onClick={rowClick}
              onMiddleClick={openInTab}
              onMenu={rowMenu}
              onFold={toggleFold}
              onKeyDown={listKeys}
              onStep={(id) => void openCard(id)}
              onDeleteKey={() => void deleteAsked()}
              drag={rowDrag}
            />
          )}
          {dragged && (
            <div className="lore-drop-top" {...dropTarget(dropTop)}>
              拖到这里脱离上级
            </div>
          )}
          {(selected.size > 1 || hiddenSelected > 0) && (
            <div className="lore-selection" role="status">
              <span>
                已选 {selected.size} 个{hiddenSelected > 0 ? ` · ${hiddenSelected} 个未显示` : " · 拖动或右键"}
              </span>
              <MenuButton className="button" menuClassName="rail-menu-list" label="操作" content="操作">
                {(close) => menuEntries([...selected], close)}
              </MenuButton>
              <button type="button" onClick={() => setSelected(new Set())}>
                取消
              </button>
            </div>
          )}
          <CreateButton types={types} filter={filter} quoted={nameFromSearch(cards, search)} creating={creating} onCreate={(t) => void create(t)} />
        </aside>
        <div className="lore-pane" inert={still} data-tour-id="lore.card">
          {lost && <UnsavedCard lost={lost} onReload={() => reloadLost(lost)} />}
          {shown && (
            <>
              <button type="button" className="lore-help" aria-label="设定页说明" title="设定页说明" onClick={tour.open}>
                ?
              </button>
              {renames.offer?.cardId === shown.card.id && (
                <RenamePanel
                  key={`rename-${renames.offer.request}`}
                  offer={renames.offer}
                  drafts={drafts}
                  ticks={renames.ticks}
                  onTicks={renames.setTicks}
                  onNeedHits={renames.needHits}
                  applying={renames.applying}
                  onApply={() => void renames.apply()}
                  onClose={renames.close}
                />
              )}
              <CardEditor
                key={shown.opening}
                bookPath={bookPath}
                card={shown.card}
                draftId={draftId}
                screenplay={screenplay}
                mentions={shown.mentions}
                cards={byId}
                onChange={(change) => saves.change(shown.card.id, change)}
                onFieldsEdited={(fields) => {
                  const id = shown.card.id;
                  saves.fieldsConfirmed(id, fields);
                  setShown((now) => (now && now.card.id === id ? { ...now, card: { ...now.card, fields } } : now));
                  store().cardSaved(bookPath);
                }}
                onOpenCard={(id) => void openCard(id)}
                onRename={(from, to) => renames.renamed(shown.card.id, from, to)}
                onMentions={() => setAppearances({ id: shown.card.id, name: shown.card.name })}
                onRelationsPage={() => void openPage({ view: "relations", draftScope: draftId, entityId: shown.card.id })}
                onDelete={() => void deleteCards([shown.card.id])}
                types={types}
                onChangeType={(type) => void changeType([shown.card.id], type)}
                created={shown.created}
              />
              <p className="lore-save-state" aria-live="polite">
                {lost ? "" : saveStateLine(saveState)}
              </p>
            </>
          )}
        </div>
      </div>
    );

  return (
    <div className="lore-page" onMouseDown={clickAway} ref={(node) => void (moves.root.current = node)}>
      <header className="lore-head">
        <h1 className="lore-title">设定</h1>
        {draftTitle !== undefined && <span className="lore-draft">《{draftTitle}》的设定</span>}
        {screenplay && (
          <span className="lore-draft" title={adaptOn ? "从小说转为剧本时，可以同步小说的设定、人物关系和故事事件。" : undefined}>
            按稿保存
          </span>
        )}
        <div className="lore-views" role="group" aria-label="视图">
          <button type="button" aria-pressed={view === "cards"} onClick={() => void switchView("cards")}>
            卡片
          </button>
          <button type="button" aria-pressed={view === "changes"} onClick={() => void switchView("changes")}>
            变化
          </button>
        </div>
      </header>
      {body}
      {menu && (
        <PopupMenu className="rail-menu-list" label="设定" anchor={{ x: menu.x, y: menu.y }} onClose={() => setMenu(null)}>
          {menuEntries(menu.ids, () => setMenu(null))}
        </PopupMenu>
      )}
      {asking && <AskDialog title={asking.title} text={asking.text} yes={asking.yes} onAnswer={asking.answer} />}
      {appearances && (
        <AppearancesDialog
          bookPath={bookPath}
          cardId={appearances.id}
          name={appearances.name}
          drafts={drafts}
          onClose={() => setAppearances(null)}
          onOpen={(entry) => {
            setAppearances(null);
            void openPage({ view: "write", draftScope: entry.draftId, chapter: { chapterId: entry.chapterId, start: entry.start, end: entry.end } });
          }}
        />
      )}
      {categoryOpen && <CategoryDialog bookPath={bookPath} onCreated={categoryCreated} onClose={() => setCategoryOpen(false)} />}
    </div>
  );
}

function EmptyBook(props: { types: TypeChoice[]; creating: boolean; onCreate: (type: string) => void; categoryButton: ReactNode }) {
  const { types, creating, onCreate, categoryButton } = props;
  return (
    <div className="lore-empty">
      <p className="lore-empty-title">还没有设定</p>
      <p className="lore-empty-hint">人物、地点、物品记在这里，写作时随时能查。选一个分类新建设定。</p>
      <div className="lore-empty-types">
        {types.map((t) => (
          <button key={t.id} type="button" className="button" disabled={creating} onClick={() => onCreate(t.id)}>
            + {t.label}
          </button>
        ))}
        {categoryButton}
      </div>
    </div>
  );
}

/** "+ 新建" for the one type the filter holds, else a menu of every type. */
function CreateButton(props: { types: TypeChoice[]; filter: ReadonlySet<string>; quoted: string; creating: boolean; onCreate: (type: string) => void }) {
  const { types, filter, quoted, creating, onCreate } = props;
  const only = filter.size === 1 ? [...filter][0] : null;
  if (only !== null)
    return (
      <div className="lore-foot">
        <button type="button" className="button lore-new" disabled={creating} onClick={() => onCreate(only)}>
          + 新建{typeLabel(only)}
        </button>
      </div>
    );
  const title = `新建设定${quoted ? `「${quoted}」` : ""}：选择类型`;
  return (
    <div className="lore-foot">
      <MenuButton className="button lore-new" menuClassName="rail-menu-list" label={title} disabled={creating} content="+ 新建">
        {(close) => (
          <>
            <p className="lore-menu-title">{title}</p>
            {types.map((t) => (
              <button
                key={t.id}
                type="button"
                role="menuitem"
                onClick={() => {
                  close();
                  onCreate(t.id);
                }}
              >
                {t.label}
              </button>
            ))}
          </>
        )}
      </MenuButton>
    </div>
  );
}

/** A change that can never be saved: why, the text to copy out, and a way to read the card again. */
function UnsavedCard({ lost, onReload }: { lost: UnsavableCard; onReload: () => void }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const text = inputText(lost.input);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      store().showToast("已复制没能保存的内容");
    } catch {
      // Without clipboard access the text stays selected for a manual copy.
      area.current?.select();
      store().showToast("没能复制，请手动选中文字复制");
    }
  };
  return (
    <div className="lore-unsaved" role="alert">
      <p>
        「{lost.input.name}」的改动没能保存：{lost.reason}。内容还在下面，可以复制出来。
      </p>
      <textarea ref={area} readOnly aria-label="没能保存的内容" value={text} />
      <div className="lore-unsaved-actions">
        <button type="button" onClick={() => void copy()}>
          复制内容
        </button>
        <button type="button" onClick={onReload}>
          重新读取这张卡
        </button>
      </div>
    </div>
  );
}
