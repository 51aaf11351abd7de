import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { api, errorText, pickExistingBook } from "../bridge";
import { failureOffer } from "../bridge/errors";
import { currentPage, isModuleOn, pageAvailable, useAppStore } from "../store/appStore";
import { goTo, navigateHistory, switchBook, switchDraft } from "../store/navigation";
import { historyStep } from "../store/pages";
import { startImport } from "../pages/import/startImport";
import { draftMenu } from "../drafts/draftForms";
import { enableNovelDraft } from "./LaterPage";
import { MenuButton } from "./PopupMenu";
import "./rail.css";

export const WIDTH_KEY = "quillstead:navigation-width";
export const DEFAULT_WIDTH = 140;
const COMPACT_BELOW = 128;

/** The stored width, kept within 100..260 and leaving 720 px for the page. */
export function clampRailWidth(width: number, windowWidth: number): number {
  return Math.max(100, Math.min(260, windowWidth - 720, width));
}

function storedWidth(): number {
  try {
    const raw = localStorage.getItem(WIDTH_KEY);
    const n = raw === null ? NaN : Number(raw);
    return Number.isFinite(n) ? n : DEFAULT_WIDTH;
  } catch {
    return DEFAULT_WIDTH;
  }
}

function useRailWidth() {
  const [wanted, setWanted] = useState(storedWidth);
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth || 1280);
  useEffect(() => {
    const onResize = () => setWindowWidth(window.innerWidth || 1280);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const width = clampRailWidth(wanted, windowWidth);
  const change = (next: number | null) => {
    const value = next === null ? DEFAULT_WIDTH : clampRailWidth(next, windowWidth);
    setWanted(value);
    try {
      if (next === null) localStorage.removeItem(WIDTH_KEY);
      else localStorage.setItem(WIDTH_KEY, String(value));
    } catch {
      // The width is just not remembered.
    }
  };
  return { width, change };
}

/** Breaks a title into phrases at punctuation so it wraps between them. */
export function titlePhrases(title: string): string[] {
  return title.match(/[^，。、；：！？,.;:!?·—\s]+[，。、；：！？,.;:!?·—\s]*/gu) ?? [title];
}

function Separator({ width, change }: { width: number; change: (w: number | null) => void }) {
  const dragging = useRef(false);
  return (
    <div
      className="rail-separator"
      role="separator"
      aria-orientation="vertical"
      aria-label="调整左侧导航栏宽度"
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={(e) => {
        dragging.current = true;
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        e.currentTarget.setAttribute("data-resizing", "");
      }}
      onPointerMove={(e) => {
        if (dragging.current) change(e.clientX);
      }}
      onPointerUp={(e) => {
        dragging.current = false;
        e.currentTarget.removeAttribute("data-resizing");
      }}
      onDoubleClick={() => change(null)}
      onKeyDown={(e) => {
        if (e.key === "ArrowLeft") change(width - 4);
        else if (e.key === "ArrowRight") change(width + 4);
        else return;
        e.preventDefault();
      }}
    />
  );
}

function Menu({
  label,
  children,
  disabled,
}: {
  label: ReactNode | ((open: boolean) => ReactNode);
  children: (close: () => void) => ReactNode;
  disabled?: boolean;
}) {
  return (
    <div className="rail-menu">
      <MenuButton className="rail-menu-button" menuClassName="rail-menu-list" disabled={disabled} content={label}>
        {children}
      </MenuButton>
    </div>
  );
}

function MenuItem({ children, onSelect, disabled }: { children: ReactNode; onSelect: () => void; disabled?: boolean }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} onClick={onSelect}>
      {children}
    </button>
  );
}

const newTabClick = (e: ReactMouseEvent) => e.ctrlKey || e.metaKey || e.button === 1;

function Dolphin() {
  // A small pixel-art dolphin: one row per string, "#" a filled cell.
  const rows = ["....##..", "...####.", ".######.", "########", ".#####..", "..#..#.."];
  return (
    <svg className="rail-dolphin" viewBox="0 0 8 6" width="24" height="18" aria-hidden="true" shapeRendering="crispEdges">
      {rows.flatMap((row, y) => [...row].map((c, x) => (c === "#" ? <rect key={`${x}-${y}`} x={x} y={y} width="1" height="1" /> : null)))}
    </svg>
  );
}

function HistoryButtons() {
  const canStep = (direction: -1 | 1) => (s: ReturnType<typeof useAppStore.getState>) => {
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    if (!s.book || s.manuscript || !tab) return false;
    return historyStep(tab.history, direction, (p) => pageAvailable(s.prefs, p)) !== null;
  };
  const can = { back: useAppStore(canStep(-1)), forward: useAppStore(canStep(1)) };
  return (
    <div className="rail-history">
      <button type="button" aria-label="后退" title="后退" disabled={!can.back} onClick={() => void navigateHistory(-1)}>
        ‹
      </button>
      <button type="button" aria-label="前进" title="前进" disabled={!can.forward} onClick={() => void navigateHistory(1)}>
        ›
      </button>
    </div>
  );
}

/** Lists the book's drafts; choosing one shows the same kind of page in it. */
function DraftSwitcher() {
  const drafts = useAppStore((s) => s.drafts);
  const draftId = useAppStore((s) => s.draftId);
  const ready = useAppStore((s) => s.draftsReady);
  const bookChanging = useAppStore((s) => s.bookChanging);
  if (!ready || drafts.length < 2) return null;
  return (
    <select className="rail-drafts" aria-label="切换稿件" value={draftId} disabled={bookChanging} onChange={(e) => void switchDraft(Number(e.target.value))}>
      {drafts.map((d) => (
        <option key={d.id} value={d.id} disabled={d.missing === true}>
          {(d.title ?? "") + (d.missing ? " · 文件缺失" : "")}
        </option>
      ))}
    </select>
  );
}

/** The rail while a book is open. */
export function BookRail() {
  const book = useAppStore((s) => s.book)!;
  const bookChanging = useAppStore((s) => s.bookChanging);
  const companionFolder = useAppStore((s) => s.companionFolder);
  const view = useAppStore((s) => {
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    return currentPage(tab)?.view ?? null;
  });
  const drafts = useAppStore((s) => s.drafts);
  const draftId = useAppStore((s) => s.draftId);
  const appearanceOn = useAppStore((s) => isModuleOn(s.prefs, "appearance"));
  const menu = draftMenu(drafts, draftId);
  const openDialog = (dialog: "create" | "manage" | "stats") => useAppStore.getState().setDraftDialog(dialog);
  const { width, change } = useRailWidth();
  const foreshadowOn = useAppStore((s) => isModuleOn(s.prefs, "foreshadow"));
  const worldOn = useAppStore((s) => isModuleOn(s.prefs, "world"));
  const weaveOn = useAppStore((s) => isModuleOn(s.prefs, "storyWeave"));
  const memesOn = useAppStore((s) => isModuleOn(s.prefs, "memes"));
  const inspirationOn = useAppStore((s) => isModuleOn(s.prefs, "inspiration"));
  const relationsOn = useAppStore((s) => isModuleOn(s.prefs, "relations"));
  const compact = width < COMPACT_BELOW;
  const title = book.title || "未命名";

  const openOther = async () => {
    const revision = useAppStore.getState().bookRevision;
    try {
      await useAppStore.getState().flushPending();
      const path = await pickExistingBook();
      if (!path) return;
      await switchBook(revision, () => api.openBook(path));
    } catch (failure) {
      useAppStore.getState().showToast(errorText(failure), failureOffer(failure));
    }
  };
  const closeBook = () => switchBook(useAppStore.getState().bookRevision, () => api.closeBook().then(() => null), true);
  const reveal = async () => {
    try {
      await api.revealBook(book.path);
      const name = (companionFolder ?? "").split(/[\\/]/).filter(Boolean).at(-1) ?? companionFolder;
      useAppStore.getState().showToast("复制作品时，请连同 " + name + " 文件夹一起复制。");
    } catch (failure) {
      useAppStore.getState().showToast(errorText(failure));
    }
  };
  const space = (kind: string, label: string) => {
    const here = view === kind || (kind === "settings" && view === "shortcuts");
    return (
      <button
        type="button"
        className={here ? "rail-space rail-space-active" : "rail-space"}
        aria-current={here ? "page" : undefined}
        onClick={(e) => void goTo(kind, { newTab: newTabClick(e) })}
        onAuxClick={(e) => e.button === 1 && void goTo(kind, { newTab: true })}
      >
        {label}
      </button>
    );
  };
  return (
    <nav className={compact ? "rail rail-compact" : "rail"} aria-label="书籍工作区" style={{ width }}>
      {/* The studio's mark leads out of the book to the welcome page; the book's own home is the space "首页" below. */}
      <button
        type="button"
        className="rail-home"
        aria-label="回到欢迎页"
        title="关闭这本书，回到欢迎页"
        disabled={bookChanging}
        onClick={() => void closeBook()}
      >
        <Dolphin />
      </button>
      <Menu
        label={(open) => (
          // The full title as a tooltip only while the menu is shut: it would
          // stand over the menu's first entry.
          <span className="rail-book-title" title={open ? undefined : title}>
            {titlePhrases(title).map((p, i) => (
              <span key={i} className="rail-phrase">
                {p}
              </span>
            ))}
          </span>
        )}
      >
        {(close) => (
          <>
            <MenuItem disabled={bookChanging} onSelect={() => (close(), void openOther())}>
              打开其他书…
            </MenuItem>
            <MenuItem disabled={bookChanging} onSelect={() => (close(), void startImport())}>
              导入旧稿…
            </MenuItem>
            {companionFolder && <MenuItem onSelect={() => (close(), void reveal())}>在文件夹中显示</MenuItem>}
            <MenuItem disabled={bookChanging} onSelect={() => (close(), void closeBook())}>
              关闭这本书
            </MenuItem>
            <MenuItem disabled={bookChanging} onSelect={() => (close(), openDialog("create"))}>
              新建剧本稿…
            </MenuItem>
            {menu.newNovel && (
              <MenuItem disabled={bookChanging} onSelect={() => (close(), void enableNovelDraft())}>
                新建小说稿
              </MenuItem>
            )}
            {menu.saveAs && (
              <MenuItem
                disabled={bookChanging || menu.saveAs.disabled}
                onSelect={() => (close(), useAppStore.setState({ draftDialog: "saveAs", saveDraftId: draftId }))}
              >
                把这份剧本另存为新作品…
              </MenuItem>
            )}
            <MenuItem disabled={bookChanging} onSelect={() => (close(), openDialog("manage"))}>
              管理稿…
            </MenuItem>
            {menu.stats && (
              <MenuItem disabled={bookChanging} onSelect={() => (close(), openDialog("stats"))}>
                写作统计…
              </MenuItem>
            )}
            <MenuItem onSelect={() => (close(), void goTo("home"))}>回首页</MenuItem>
          </>
        )}
      </Menu>
      <DraftSwitcher />
      <div className="rail-spaces">
        {space("home", "首页")}
        {space("write", "写作")}
        {space("lore", "设定")}
        {foreshadowOn && space("tools", "伏笔")}
        {appearanceOn && space("overview", "人物出场")}
        {relationsOn && space("relations", "角色关系")}
        {worldOn && space("world", "世界观")}
        {weaveOn && space("storyWeave", "故事脉络")}
        {memesOn && space("memes", "梗词库")}
        {inspirationOn && space("inspiration", "灵感库")}
      </div>
      <div className="rail-foot">
        <HistoryButtons />
        {space("settings", "设置")}
      </div>
      <Separator width={width} change={change} />
    </nav>
  );
}

/** The rail without a book: only what works without one. */
export function NoBookRail() {
  const welcomeView = useAppStore((s) => s.welcomeView);
  const inspirationOn = useAppStore((s) => isModuleOn(s.prefs, "inspiration"));
  const onSettings = welcomeView === "settings" || welcomeView === "shortcuts";
  const entry = (label: string, active: boolean, view: "welcome" | "settings" | "inspiration") => (
    <button
      type="button"
      className={active ? "rail-space rail-space-active" : "rail-space"}
      aria-current={active ? "page" : undefined}
      onClick={() => useAppStore.setState({ welcomeView: view })}
    >
      {label}
    </button>
  );
  return (
    <nav className="rail" aria-label="砚川导航" style={{ width: DEFAULT_WIDTH }}>
      {entry("首页", welcomeView === "welcome", "welcome")}
      {inspirationOn && entry("灵感库", welcomeView === "inspiration", "inspiration")}
      <div className="rail-foot">{entry("设置", onSettings, "settings")}</div>
    </nav>
  );
}
