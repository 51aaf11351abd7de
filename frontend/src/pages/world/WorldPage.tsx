import { useSyncExternalStore } from "react";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { StartScreen } from "./ai/StartScreen";
import { blankDocument, eraStorageKey } from "./board";
import { boardActions } from "./page/boardActions";
import { mapActions } from "./page/mapActions";
import { store, watchTheme } from "./page/pageState";
import { shownBoard, type WorldCtx } from "./page/shownBoard";
import { importPicture, useBoardFollow } from "./page/useBoardFollow";
import { useBoardSession } from "./page/useBoardSession";
import { useWorldUi } from "./page/useWorldUi";
import type { WorldView } from "./page/worldView";
import { BoardBars } from "./parts/BoardBars";
import { BoardDialogs } from "./parts/BoardDialogs";
import { BoardMap } from "./parts/BoardMap";
import { CardsAside } from "./parts/CardsAside";
import { EraNav } from "./parts/EraNav";
import { FailedBar } from "./parts/FailedBar";
import { SidePanel } from "./parts/SidePanel";
import { WorldToolbar } from "./parts/WorldToolbar";
import "./world.css";

/** "世界观": the book's world board, era by era. */
export function WorldPage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const draftId = page.draftScope ?? store().draftId;
  const active = useAppStore((s) => s.activeTabId === tabId);
  const dark = useSyncExternalStore(watchTheme, () => document.documentElement.dataset.theme === "dark");
  const eraKey = eraStorageKey(bookPath, draftId);

  const ui = useWorldUi(bookPath, active);
  const session = useBoardSession(bookPath, eraKey, active);
  const { board, loadError, failed, busy, reread, commit } = session;
  const { cards, doc, shownEra, hasPlace, imageId } = useBoardFollow(session, ui, bookPath);

  if (!bookPath) return null;
  if (loadError)
    return (
      <div className="world-page">
        <p role="alert">{loadError}</p>
        <button type="button" onClick={reread}>
          重新读取
        </button>
      </div>
    );
  if (!board) return <p className="tab-wait">正在读地图…</p>;

  if (!doc || !shownEra) {
    return (
      <div className="world-page world-start">
        <FailedBar failed={failed} onReread={reread} />
        <StartScreen
          bookPath={bookPath}
          cards={board.cards}
          nextId={board.nextId}
          busy={busy}
          onBlank={() => {
            const fresh = blankDocument();
            commit(() => ({ world: fresh, next: fresh.eras[0].id }), "空白地图建好了");
          }}
          onImport={(file) => void importPicture(session, file)}
          onLayout={(world, create) => commit(() => ({ world, create, next: world.eras[0].id }), "地图已画好，可以继续改")}
        />
      </div>
    );
  }

  const ctx: WorldCtx = { bookPath, session, ui, board, doc, shownEra, cards, hasPlace, imageId, dark };
  const shown = shownBoard(ctx);
  const actions = boardActions(ctx, shown);
  const view: WorldView = { ctx, shown, actions, map: mapActions(ctx, shown, actions) };
  session.keyRef.current = actions.onKey;

  return (
    <div className="world-page">
      <FailedBar failed={failed} onReread={reread} />
      <WorldToolbar view={view} />
      <div className="world-body">
        <CardsAside view={view} />
        <BoardMap view={view} />
        <SidePanel view={view} />
      </div>
      <BoardBars view={view} />
      <BoardDialogs view={view} />
      <EraNav view={view} />
    </div>
  );
}
