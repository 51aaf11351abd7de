import { useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { currentPage, pageAvailable, useAppStore, type Tab, type TabSaveState } from "../store/appStore";
import { openPage } from "../store/navigation";
import { closeTabs, moveTab, reopenTabs, selectTab, tabLabel, togglePin } from "../store/tabActions";
import { kindTitle, PAGE_KINDS } from "../store/pages";
import { useActiveTabInView } from "./activeTabInView";
import { AiControl } from "./analysis/AiControl";
import { MenuButton, PopupMenu } from "./PopupMenu";
import "./tabStrip.css";

const ICONS: Record<string, string> = { home: "⌂", write: "✎", lore: "◈", settings: "⚙", shortcuts: "⚙" };

interface MenuAt {
  tab: Tab;
  x: number;
  y: number;
}

// Groups offered by "打开新标签", in menu order; each opens in a new tab.
const NEW_TAB_GROUPS = ["write", "lore"];

const saveNoteOf = (state: TabSaveState) => (state === "error" ? " · 保存失败" : state === "pending" || state === "saving" ? " · 还有修改待保存" : "");

export function TabStrip() {
  const tabs = useAppStore((s) => s.tabs);
  const activeTabId = useAppStore((s) => s.activeTabId);
  const restoring = useAppStore((s) => s.tabsRestoring);
  // The note, not the state: "pending" and "saving" read alike, so a save renders the strip only when its note changes.
  const saveNote = useAppStore((s) => saveNoteOf(s.tabSaveState));
  const closedCount = useAppStore((s) => s.closedTabs.length);
  const prefs = useAppStore((s) => s.prefs);
  // Labels read the drafts and the chapter catalogue; re-render when they change.
  useAppStore((s) => s.drafts);
  useAppStore((s) => s.chapterCatalog);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const drag = useRef<string | null>(null);
  const strip = useRef<HTMLDivElement>(null);
  // The labels, not the tabs alone: a label that grows (a chapter's title read) can push the active tab out.
  useActiveTabInView(strip, activeTabId, tabs.map((t) => `${tabLabel(t)}${t.pinned ? "·" : ""}`).join("\n"));

  const select = (id: string) => void selectTab(id);
  const onKey = (e: ReactKeyboardEvent, index: number, tab: Tab) => {
    const to = (i: number) => {
      const target = tabs[(i + tabs.length) % tabs.length];
      select(target.id);
      strip.current?.querySelectorAll<HTMLButtonElement>(".tab")[(i + tabs.length) % tabs.length]?.focus();
    };
    if (e.key === "ArrowLeft") to(index - 1);
    else if (e.key === "ArrowRight") to(index + 1);
    else if (e.key === "Home") to(0);
    else if (e.key === "End") to(tabs.length - 1);
    else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      const rect = e.currentTarget.getBoundingClientRect();
      setMenu({ tab, x: rect.left, y: rect.bottom });
    } else return;
    e.preventDefault();
  };
  const index = menu ? tabs.findIndex((t) => t.id === menu.tab.id) : -1;

  return (
    <div className="tab-bar" data-tour-id="work.tabs">
      <div
        className="tab-strip"
        role="tablist"
        ref={strip}
        aria-disabled={restoring || undefined}
        onWheel={(e) => {
          if (e.deltaY === 0 || !strip.current) return;
          strip.current.scrollLeft += e.deltaMode === 1 ? e.deltaY * 18 : e.deltaY;
        }}
      >
        {tabs.map((tab, i) => {
          const page = currentPage(tab);
          const label = tabLabel(tab);
          const active = tab.id === activeTabId;
          const note = active ? saveNote : "";
          return (
            <div key={tab.id} className={active ? "tab-item tab-item-active" : "tab-item"}>
              <button
                type="button"
                role="tab"
                className="tab"
                aria-selected={active}
                aria-label={label + note}
                title={label + note}
                tabIndex={active ? 0 : -1}
                disabled={restoring}
                draggable={tabs.length > 1}
                onClick={() => select(tab.id)}
                onKeyDown={(e) => onKey(e, i, tab)}
                onMouseDown={(e) => {
                  if (e.button === 1) e.preventDefault();
                }}
                onAuxClick={(e) => {
                  if (e.button === 1 && tabs.length > 1) void closeTabs([tab.id]);
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  setMenu({ tab, x: e.clientX, y: e.clientY });
                }}
                onDragStart={() => (drag.current = tab.id)}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  const rect = e.currentTarget.getBoundingClientRect();
                  if (drag.current) moveTab(drag.current, tab.id, e.clientX < rect.left + rect.width / 2 ? "before" : "after");
                  drag.current = null;
                }}
              >
                <span className="tab-icon" aria-hidden="true">
                  {ICONS[page?.view ?? ""] ?? "·"}
                </span>
                {!tab.pinned && <span className="tab-label">{label}</span>}
                {note && <span className="tab-dot" aria-hidden="true" />}
              </button>
              {!tab.pinned && (
                <button
                  type="button"
                  className="tab-close"
                  aria-label={"关闭 " + label}
                  title="关闭 · Ctrl+W"
                  disabled={restoring || tabs.length === 1}
                  onClick={() => void closeTabs([tab.id])}
                >
                  ×
                </button>
              )}
            </div>
          );
        })}
      </div>
      <AiControl />
      <div className="tab-tools">
        <MenuButton menuClassName="tab-menu" label="全部标签" disabled={restoring} content={`全部标签（${tabs.length}）`}>
          {(close) =>
            tabs.map((tab) => (
              <button key={tab.id} type="button" role="menuitem" onClick={() => (close(), select(tab.id))}>
                {tabLabel(tab)}
              </button>
            ))
          }
        </MenuButton>
        <MenuButton menuClassName="tab-menu" label="打开新标签" disabled={restoring} content="打开新标签">
          {(close) =>
            NEW_TAB_GROUPS.filter((kind) => pageAvailable(prefs, { view: kind })).map((kind) => (
              <button
                key={kind}
                type="button"
                role="menuitem"
                onClick={() => {
                  close();
                  void openPage({ view: kind }, { newTab: PAGE_KINDS[kind].several });
                }}
              >
                {kindTitle(kind)}
              </button>
            ))
          }
        </MenuButton>
      </div>
      {menu && (
        <PopupMenu
          className="tab-menu tab-context"
          label={"标签操作 · " + tabLabel(menu.tab)}
          anchor={menu}
          onClose={() => setMenu(null)}
          onMouseLeave={() => setMenu(null)}
        >
          <div className="tab-menu-title">{tabLabel(menu.tab)}</div>
          <button type="button" role="menuitem" onClick={() => (setMenu(null), togglePin(menu.tab.id))}>
            {menu.tab.pinned ? "取消固定" : "固定标签"}
          </button>
          <button type="button" role="menuitem" disabled={tabs.length === 1} onClick={() => (setMenu(null), void closeTabs([menu.tab.id]))}>
            关闭标签
          </button>
          <button
            type="button"
            role="menuitem"
            disabled={tabs.length === 1}
            onClick={() => (setMenu(null), void closeTabs(tabs.filter((t) => t.id !== menu.tab.id).map((t) => t.id)))}
          >
            关闭其他标签
          </button>
          <button
            type="button"
            role="menuitem"
            disabled={index === tabs.length - 1}
            onClick={() => (setMenu(null), void closeTabs(tabs.slice(index + 1).map((t) => t.id)))}
          >
            关闭右侧标签
          </button>
          <button type="button" role="menuitem" disabled={closedCount === 0} onClick={() => (setMenu(null), void reopenTabs())}>
            重新打开关闭的标签
          </button>
        </PopupMenu>
      )}
    </div>
  );
}
