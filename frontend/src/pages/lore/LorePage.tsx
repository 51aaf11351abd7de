import { useEffect, useMemo, useState, useSyncExternalStore, type DragEvent as ReactDragEvent, type MouseEvent as ReactMouseEvent } from "react";
import { aiStatusOf, aiWaiting, refreshAiStatus } from "../../shell/analysis/aiStatus";
import { PopupMenu } from "../../shell/PopupMenu";
import { usePanelTour } from "../../shell/TourLayer";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import type { Page } from "../../store/pages";
import { AppearancesDialog } from "./Appearances";
import { CardMenuEntries, soloHeld, useCtrlHeld, type RowDrag } from "./CardList";
import { AskDialog, CategoryDialog } from "./LoreDialogs";
import { LoreCards } from "./loreCards";
import { LoreEmpty } from "./LoreEmpty";
import { parentChoices, readView } from "./loreList";
import { AiReviewView } from "./review/AiReviewView";
import { FactTimeline } from "../facts/FactTimeline";
import { LorePane } from "./LorePane";
import { LoreSide, type DropTarget } from "./LoreSide";
import { useMoves } from "./useMoves";
import { useRenames } from "./useRenames";
import "./lore.css";

const store = () => useAppStore.getState();

/**
 * The lore page: the cards of the open book and draft by type, with search
 * and folded parents, beside the shown card. The cards controller holds what
 * the page shows and does the work; the page renders it and hands it the
 * store's signals and the rename and move flows.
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
  const context = { bookPath, bookRevision, draftId, novelDraftId };

  const [lore] = useState(
    () =>
      new LoreCards(context, {
        view: page.mode === "changes" || page.mode === "cards" ? page.mode : readView(),
        entity: typeof page.entity === "number" ? page.entity : null,
        textVersion,
        loreChange,
      }),
  );
  lore.follow(context);
  const sameContext = useMemo(() => lore.guard({ bookPath, bookRevision, draftId }), [lore, bookPath, bookRevision, draftId]);
  const renames = useRenames({ bookPath, sameContext, flush: lore.flush, shownCard: lore.shownCard });
  const moves = useMoves({ bookPath, owner: `${bookPath}\n${bookRevision}\n${draftId}`, sameContext, flush: lore.flush, cards: () => lore.derived().byId });
  lore.takeHelpers({ keepRenameFor: renames.keepFor, move: moves.move });
  const saves = lore.saves();
  const state = useSyncExternalStore(lore.subscribe, lore.getState);
  const derived = lore.derived();
  const { list, shown, view, lost, saveState, busy, catchingUp, dragged, selected, menu, asking, appearances, categoryOpen, creating } = state;

  useEffect(() => lore.mount(), [lore]);
  // A change that can never be saved is not "saved": the tab says so until the card is read again.
  useEffect(() => store().setTabSaveState(lost ? "error" : saveState), [lost, saveState]);
  useEffect(() => lore.registerFlush(saves), [lore, saves]);
  useEffect(() => lore.load(), [lore, bookPath, bookRevision, draftId, saves]);
  useEffect(() => lore.loadCategories(), [lore, bookPath, bookRevision, draftId]);
  const foldKey = lore.foldKey;
  useEffect(() => lore.followSignals(textVersion, loreChange), [lore, textVersion, loreChange, bookPath, bookRevision, draftId, saves, foldKey]);

  const reviewing = useAppStore((s) => Boolean(s.aiReview));
  const running = useAppStore((s) => !!aiStatusOf(s)?.running);
  // A review already open stays mounted while a run works, so that the author's
  // decisions outlive it; one opened during a run waits for its end to read anything.
  const [reviewKept, setReviewKept] = useState(false);
  useEffect(() => {
    if (!reviewing) setReviewKept(false);
    else if (!running) setReviewKept(true);
  }, [reviewing, running]);
  const waiting = useAppStore((s) => aiWaiting(aiStatusOf(s)));
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  const closeReview = () => useAppStore.setState({ aiReview: null });
  const moving = useAppStore((s) => Boolean(s.loreMoving));
  const still = busy || moving || catchingUp;
  const ctrl = useCtrlHeld();
  const rowDrag: RowDrag = {
    enabled: !still && saveState !== "saving",
    onStart: lore.dragStart,
    accepts: lore.accepts,
    onDrop: lore.dropOnRow,
    onEnd: lore.dragEnd,
  };
  const dropTarget: DropTarget = (onDrop) =>
    dragged
      ? {
          onDragOver: (e: ReactDragEvent) => e.preventDefault(),
          onDrop: (e: ReactDragEvent) => {
            e.preventDefault();
            onDrop(soloHeld(e, ctrl));
          },
        }
      : {};
  const menuEntries = (ids: number[], close: () => void) => (
    <CardMenuEntries
      ids={ids}
      cards={derived.byId}
      types={derived.types}
      parents={parentChoices(derived.cards, ids)}
      onOpenInTab={lore.openInTab}
      onChangeType={(which, type) => void lore.changeType(which, type)}
      onSetParent={lore.setParent}
      onDelete={(which) => void lore.deleteCards(which)}
      close={close}
    />
  );
  const categoryButton = (
    <button type="button" className="lore-filter lore-category" onClick={() => lore.showCategoryDialog(true)}>
      + 分类
    </button>
  );
  const tour = usePanelTour("lore", list.phase === "ready" && shown !== null && !reviewing);
  // A click anywhere but the list, the selection bar, a menu or a dialog ends the selection.
  const clickAway = (e: ReactMouseEvent) => {
    if (selected.size === 0) return;
    if ((e.target as Element).closest(".lore-list, .lore-selection, [role=menu], [role=dialog]")) return;
    lore.clearSelection();
  };

  let body;
  if (reviewing) {
    const review = (!running || reviewKept) && (
      <AiReviewView
        key={`${bookPath}\n${bookRevision}\n${draftId}`}
        bookPath={bookPath}
        paused={running}
        entities={list.phase === "ready" ? list.cards : []}
        entityTypes={derived.types}
        beforeConfirm={() => store().flushPending()}
        onClose={closeReview}
        onChanged={async () => {
          await lore.loadList(false, { quiet: true });
          store().cardSaved(bookPath);
        }}
        refreshStatus={() => void refreshAiStatus(bookPath)}
        toast={(text, action) => void store().showToast(text, action)}
      />
    );
    body = (
      <>
        {running && (
          <div className="lore-review-wait">
            <p>AI 整理完成后可确认结果。</p>
            <button type="button" className="button" onClick={closeReview}>
              返回设定
            </button>
          </div>
        )}
        {review}
      </>
    );
  } else if (list.phase === "loading") body = <p className="lore-wait">正在读取设定…</p>;
  else if (list.phase === "failed")
    body = (
      <div className="lore-failed" role="alert">
        <p>没能读取设定：{list.error}</p>
        <button type="button" className="button" onClick={lore.retry}>
          重试
        </button>
      </div>
    );
  else if (derived.cards.length === 0)
    body = <LoreEmpty types={derived.types} creating={creating} onCreate={(t) => void lore.create(t)} categoryButton={categoryButton} />;
  else if (view === "changes")
    body = (
      <FactTimeline
        bookPath={bookPath}
        draftId={draftId}
        screenplay={screenplay}
        cards={derived.cards}
        firstCard={shown?.card.id ?? null}
        focusCard={shown?.card.id ?? null}
      />
    );
  else
    body = (
      <div className="lore-cards">
        <LoreSide
          lore={lore}
          state={state}
          derived={derived}
          still={still}
          rowDrag={rowDrag}
          dropTarget={dropTarget}
          menuEntries={menuEntries}
          categoryButton={categoryButton}
        />
        <LorePane
          lore={lore}
          state={state}
          derived={derived}
          still={still}
          bookPath={bookPath}
          draftId={draftId}
          screenplay={screenplay}
          drafts={drafts}
          renames={renames}
          onHelp={tour.open}
        />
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
        {aiOn && waiting && !reviewing && !screenplay && (
          <button type="button" className="lore-review-open" onClick={() => useAppStore.setState({ aiReview: true })}>
            确认 AI 结果
          </button>
        )}
        <div className="lore-views" role="group" aria-label="视图">
          <button type="button" aria-pressed={view === "cards"} onClick={() => void lore.switchView("cards")}>
            卡片
          </button>
          <button type="button" aria-pressed={view === "changes"} onClick={() => void lore.switchView("changes")}>
            变化
          </button>
        </div>
      </header>
      {body}
      {menu && (
        <PopupMenu className="rail-menu-list" label="设定" anchor={{ x: menu.x, y: menu.y }} onClose={lore.closeMenu}>
          {menuEntries(menu.ids, lore.closeMenu)}
        </PopupMenu>
      )}
      {asking && <AskDialog title={asking.title} text={asking.text} yes={asking.yes} onAnswer={asking.answer} />}
      {appearances && (
        <AppearancesDialog
          bookPath={bookPath}
          cardId={appearances.id}
          name={appearances.name}
          drafts={drafts}
          onClose={() => lore.showAppearances(null)}
          onOpen={(entry) => {
            lore.showAppearances(null);
            void openPage({ view: "write", draftScope: entry.draftId, chapter: { chapterId: entry.chapterId, start: entry.start, end: entry.end } });
          }}
        />
      )}
      {categoryOpen && <CategoryDialog bookPath={bookPath} onCreated={lore.categoryCreated} onClose={() => lore.showCategoryDialog(false)} />}
    </div>
  );
}
