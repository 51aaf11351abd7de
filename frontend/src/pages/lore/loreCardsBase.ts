import { api, type CustomEntityType, type EntityCard, type EntityMoveDestination, type EntityMoveSource, type EntitySummary } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore, type TabSaveState } from "../../store/appStore";
import { CardSaves, fieldOf, linkOf, UNSAVED_TEXT, type CardChange, type UnsavableCard } from "./cardSaves";
import {
  ancestorsOf,
  foldedKey,
  listedCards,
  listRows,
  readFolded,
  sameButParent,
  typeChoices,
  typeCounts,
  writeFolded,
  type ListRow,
  type LoreView,
  type TypeChoice,
} from "./loreList";

const store = () => useAppStore.getState();

export interface Shown {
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

export type ListState = { phase: "loading" } | { phase: "failed"; error: string } | { phase: "ready"; cards: EntitySummary[] };

export interface Question {
  title: string;
  text: string;
  yes: string;
  answer: (yes: boolean) => void;
}

export interface LoreCardsState {
  list: ListState;
  categories: CustomEntityType[];
  shown: Shown | null;
  filter: ReadonlySet<string>;
  search: string;
  view: LoreView;
  folded: ReadonlySet<number>;
  saveState: TabSaveState;
  lost: UnsavableCard | null;
  /** The multiple selection. */
  selected: ReadonlySet<number>;
  /** A type or parent change is asked about or runs: the list and the card stand still. */
  busy: boolean;
  creating: boolean;
  /** A change reported by another page is being read. */
  catchingUp: boolean;
  asking: Question | null;
  /** The menu of a card, or of the selection when the card is in it. */
  menu: { x: number; y: number; ids: number[] } | null;
  /** The cards picked up by a drag, until the drop. */
  dragged: EntitySummary[] | null;
  appearances: { id: number; name: string } | null;
  categoryOpen: boolean;
}

/** What the page is showing: the book, its revision and the draft. */
export interface LoreContext {
  bookPath: string;
  bookRevision: number;
  draftId: number;
  novelDraftId: number;
}

/** The page's hooks the cards reach: the rename flow and the moves. */
export interface LoreHelpers {
  keepRenameFor: (cardId: number) => void;
  move: (sources: EntityMoveSource[], destination: EntityMoveDestination) => Promise<unknown>;
}

export interface LoreDerived {
  cards: EntitySummary[];
  byId: ReadonlyMap<number, EntitySummary>;
  types: TypeChoice[];
  counts: ReadonlyMap<string, number>;
  listed: EntitySummary[];
  rows: ListRow[];
}

export const CONVERT_TAIL = "卡上的资料和关联会写进备注，下级设定会移到列表顶层。";

/**
 * What every command of the lore page stands on: the state and its
 * listeners, the context answers are checked against, the save queue, the
 * reads of the list and the shown card, and the questions put to the author.
 */
export class LoreCardsBase {
  protected state: LoreCardsState;
  private readonly listeners = new Set<() => void>();
  protected context: LoreContext;
  protected helpers: LoreHelpers = { keepRenameFor: () => undefined, move: async () => undefined };
  protected alive = false;
  // Bumped by every card request, so only the newest answer lands.
  protected requests = 0;
  protected shownId: number | null;
  // The card this page created last, until it opens.
  protected justCreated: number | null = null;
  // Where a range selection starts.
  protected anchor: number | null = null;
  // The counts change only with the texts and the cards' names, and reading them costs about what the
  // whole index does: one read serves every card opened until the list is read again or a card is saved.
  private namedCounts: Promise<Record<string, number> | null> | null = null;
  private savesNow: { bookPath: string; saves: CardSaves } | null = null;
  private derivedNow: { key: unknown[]; value: LoreDerived } | null = null;
  private seenSignals: { textVersion: number; loreChange: unknown };

  constructor(context: LoreContext, start: { view: LoreView; entity: number | null; textVersion: number; loreChange: unknown }) {
    this.context = context;
    this.shownId = start.entity;
    this.seenSignals = { textVersion: start.textVersion, loreChange: start.loreChange };
    this.state = {
      list: { phase: "loading" },
      categories: [],
      shown: null,
      filter: new Set(),
      search: "",
      view: start.view,
      folded: readFolded(this.foldKey),
      saveState: "idle",
      lost: null,
      selected: new Set(),
      busy: false,
      creating: false,
      catchingUp: false,
      asking: null,
      menu: null,
      dragged: null,
      appearances: null,
      categoryOpen: false,
    };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): LoreCardsState => this.state;

  protected update(change: Partial<LoreCardsState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  follow(context: LoreContext): void {
    this.context = context;
  }

  takeHelpers(helpers: LoreHelpers): void {
    this.helpers = helpers;
  }

  /** From mount to unmount: answers that come later change nothing. */
  mount(): () => void {
    this.alive = true;
    return () => {
      this.alive = false;
    };
  }

  get foldKey(): string {
    const { bookPath, draftId, novelDraftId } = this.context;
    return foldedKey("quillstead:lore-folded:", bookPath, draftId, novelDraftId);
  }

  /** Whether the book, its revision and the draft are still those of the moment this was asked. */
  readonly guard = ({ bookPath, bookRevision, draftId }: Omit<LoreContext, "novelDraftId"> = this.context): (() => boolean) => {
    return () => {
      const s = store();
      return this.alive && s.book?.path === bookPath && s.bookRevision === bookRevision && s.draftId === draftId;
    };
  };

  readonly shownCard = (): number | null => this.shownId;

  /** The list, filtered and folded as the page shows it, computed once per change. */
  derived(): LoreDerived {
    const { list, categories, filter, search, folded } = this.state;
    const key = [list, categories, filter, search, folded];
    if (this.derivedNow && this.derivedNow.key.every((k, i) => k === key[i])) return this.derivedNow.value;
    const cards = list.phase === "ready" ? list.cards : [];
    const listed = listedCards(cards, filter, search);
    const value = {
      cards,
      byId: new Map(cards.map((c) => [c.id, c])),
      types: typeChoices(categories),
      counts: typeCounts(cards),
      listed,
      rows: listRows(listed, search, folded),
    };
    this.derivedNow = { key, value };
    return value;
  }

  /** The save queue of the book; another book gets another queue. */
  saves(): CardSaves {
    const { bookPath } = this.context;
    if (this.savesNow?.bookPath === bookPath) return this.savesNow.saves;
    const saves = new CardSaves({
      bookPath,
      draftId: () => store().draftId,
      onSaved: (cardId, card) => {
        this.namedCounts = null;
        store().cardSaved(bookPath);
        const { shown, list } = this.state;
        this.update({
          shown: shown && shown.card.id === cardId ? { ...shown, card } : shown,
          list:
            list.phase === "ready" ? { ...list, cards: list.cards.map((c) => (c.id === cardId ? { ...c, name: card.name, aliases: card.aliases } : c)) } : list,
        });
      },
      onStateChange: (saveState) => this.update({ saveState }),
      onUnsavable: (lost) => this.update({ lost }),
    });
    this.savesNow = { bookPath, saves };
    return saves;
  }

  readonly flush = (): Promise<boolean> => this.saves().flush();

  /**
   * Other parts of the window wait for the cards through the store while the queue lives;
   * leaving writes what is left.
   */
  registerFlush(saves: CardSaves): () => void {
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
  }

  private mentionCounts(): Promise<Record<string, number> | null> {
    if (this.namedCounts) return this.namedCounts;
    const asked = api.mentionCounts(this.context.bookPath).catch(() => null);
    this.namedCounts = asked;
    // A failed read is asked again by the next card.
    void asked.then((found) => found === null && this.namedCounts === asked && (this.namedCounts = null));
    return asked;
  }

  /** `gentle`: a reread that differs from the shown card in its parent alone keeps the editor as it is. */
  readonly openCard = async (id: number, firstVisit = false, gentle = false): Promise<void> => {
    const { bookPath, draftId } = this.context;
    const same = this.guard();
    const saves = this.saves();
    const request = ++this.requests;
    const fresh = () => request === this.requests && same();
    this.update({ selected: new Set() });
    this.anchor = null;
    if (!(await saves.flush())) {
      if (fresh()) store().showToast(UNSAVED_TEXT);
      return;
    }
    if (!fresh()) return;
    try {
      const [card, named] = await Promise.all([api.getEntity(bookPath, id), this.mentionCounts()]);
      if (!fresh()) return;
      const count = named?.[String(id)];
      this.shownId = id;
      this.helpers.keepRenameFor(id);
      saves.opened(card);
      const mentions = typeof count === "number" ? count : null;
      const created = this.justCreated === id;
      this.justCreated = null;
      const now = this.state.shown;
      this.update({
        shown:
          gentle && now && now.card.id === id && sameButParent(now.card, card)
            ? { ...now, card, mentions }
            : { card, mentions, opening: (now?.opening ?? 0) + 1, base: changeBase(card), created },
      });
      store().rememberPage(bookPath, { view: "lore", draftScope: draftId, entity: id }, firstVisit);
    } catch (failure) {
      if (fresh()) store().showToast(errorText(failure));
    }
  };

  /**
   * Loads the list, then shows the card `pick` chooses, else the one asked for, the one shown before, or the first.
   * `gentle` keeps the editor when the shown card only moved in the tree; `quiet` tells a failure in a toast
   * and leaves the page as it is.
   */
  readonly loadList = async (
    reopen: boolean,
    { pick, gentle = false, quiet = false }: { pick?: (cards: EntitySummary[]) => number | null; gentle?: boolean; quiet?: boolean } = {},
  ): Promise<EntitySummary[] | null | undefined> => {
    const same = this.guard();
    this.namedCounts = null;
    try {
      const cards = await api.listEntities(this.context.bookPath);
      if (!same()) return;
      this.update({ list: { phase: "ready", cards } });
      const focus = store().loreFocus;
      if (typeof focus === "number") useAppStore.setState({ loreFocus: null });
      const wanted = typeof focus === "number" ? focus : this.shownId;
      const target = pick ? pick(cards) : cards.some((c) => c.id === wanted) ? wanted : (cards[0]?.id ?? null);
      if (target === null) {
        this.requests++;
        this.shownId = null;
        this.update({ shown: null });
      } else if (reopen || target !== this.shownId) void this.openCard(target, true, gentle);
      return cards;
    } catch (failure) {
      if (!same()) return null;
      if (quiet) store().showToast(errorText(failure));
      else this.update({ list: { phase: "failed", error: errorText(failure) } });
      return null;
    }
  };

  /** The first read, again for another book, revision or draft. */
  load(): void {
    this.update({ list: { phase: "loading" } });
    void this.loadList(true);
  }

  readonly retry = (): void => void this.loadList(true);

  /** The categories of the book; those created meanwhile stay. */
  loadCategories(): void {
    const same = this.guard();
    api.listCustomEntityTypes(this.context.bookPath).then(
      (found) => same() && this.update({ categories: [...found, ...this.state.categories.filter((c) => !found.some((f) => f.id === c.id))] }),
      (failure) => same() && store().showToast("没能读取设定分类：" + errorText(failure)),
    );
  }

  protected unfold(open: ReadonlySet<number>): void {
    const next = new Set([...this.state.folded].filter((id) => !open.has(id)));
    writeFolded(this.foldKey, next);
    this.update({ folded: next });
  }

  /**
   * The chapter texts or another page changed the cards: both are read again, after the changes
   * still typed. While those cannot be written the reload waits and tries again.
   */
  followSignals(textVersion: number, loreChange: unknown): (() => void) | undefined {
    const seen = this.seenSignals;
    if (seen.textVersion === textVersion && seen.loreChange === loreChange) return;
    const reported = seen.loreChange !== loreChange ? (loreChange as { parentIds: unknown[] } | null) : null;
    this.seenSignals = { textVersion, loreChange };
    const saves = this.saves();
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    if (reported) this.update({ catchingUp: true });
    const refresh = async () => {
      if (!(await saves.flush())) {
        if (!stopped) timer = setTimeout(() => void refresh(), 2000);
        return;
      }
      if (stopped) return;
      // A reported change that cannot be read is the page's failure; a text change only a notice.
      const fresh = await this.loadList(true, { gentle: true, quiet: !reported });
      if (!stopped) this.update({ catchingUp: false });
      if (!fresh || stopped || !reported || reported.parentIds.length === 0) return;
      this.unfold(ancestorsOf(fresh, reported.parentIds));
    };
    void refresh();
    return () => {
      stopped = true;
      this.update({ catchingUp: false });
      if (timer !== null) clearTimeout(timer);
    };
  }

  /** A question with two answers in a dialog; true for the yes. */
  readonly ask = (title: string, text: string, yes: string): Promise<boolean> =>
    new Promise<boolean>((resolve) =>
      this.update({
        asking: {
          title,
          text,
          yes,
          answer: (answer) => {
            this.update({ asking: null });
            resolve(answer);
          },
        },
      }),
    );

  protected names(ids: readonly number[]): string {
    const { byId } = this.derived();
    return ids.map((id) => `「${byId.get(id)?.name ?? ""}」`).join("");
  }
}
