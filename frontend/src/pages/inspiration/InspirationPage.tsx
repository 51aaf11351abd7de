import { useEffect, useRef, useState } from "react";
import type { Page } from "../../store/pages";
import { InspirationCards } from "./InspirationCards";
import { InspirationFilters } from "./InspirationFilters";
import { InspirationPane } from "./InspirationPane";
import { InspirationSettings } from "./InspirationSettings";
import { KIND_LABELS } from "./inspirationModel";
import { QuickNoteDialog } from "./QuickNoteDialog";
import { afterSaves, useInspirationPage, type InspirationPageState } from "./useInspirationPage";
import "../pageFrame.css";
import "./inspiration.css";

function Toolbar({ state, onSettings }: { state: InspirationPageState; onSettings: () => void }) {
  const picker = useRef<HTMLInputElement>(null);
  return (
    <div className="insp-toolbar">
      <input
        ref={state.searchBox}
        type="search"
        aria-label="搜索灵感"
        placeholder="搜索文字、备注、标签或来源"
        value={state.search}
        onChange={(e) => state.setSearch(e.target.value)}
      />
      <select aria-label="类型" value={state.filters.kind} onChange={(e) => state.chooseKind(e.target.value)}>
        <option value="">全部类型</option>
        {Object.entries(KIND_LABELS).map(([kind, label]) => (
          <option key={kind} value={kind}>
            {label}
          </option>
        ))}
      </select>
      <button type="button" className="primary" onClick={() => void afterSaves(() => state.setNoteOpen(true))}>
        ＋ 记一条
      </button>
      <button type="button" disabled={state.adding} onClick={() => picker.current?.click()}>
        收录文件
      </button>
      <input
        ref={picker}
        type="file"
        hidden
        aria-label="选择要收录的文件"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) void state.addFile(file);
        }}
      />
      <button type="button" onClick={onSettings}>
        灵感设置
      </button>
    </div>
  );
}

/** The whole library: filters, cards, the selected item's pane, adding and pasting. */
export function InspirationPage({ page, onBack }: { page: Page; tabId: string; onBack?: () => void }) {
  const state = useInspirationPage(page);
  const [settings, setSettings] = useState(page.settings === true);
  const frame = useRef<HTMLDivElement>(null);
  const paste = useRef(state.paste);
  paste.current = state.paste;
  useEffect(() => {
    // A paste goes to the focused element or the body; only the shown tab takes it.
    const take = (event: ClipboardEvent) => {
      const node = frame.current;
      if (node && !node.closest("[hidden]")) paste.current(event);
    };
    document.addEventListener("paste", take);
    return () => document.removeEventListener("paste", take);
  }, []);
  return (
    <div className="page-frame insp-page" ref={frame} tabIndex={-1}>
      <header className="insp-head">
        {onBack && (
          <button type="button" className="insp-back" onClick={() => void afterSaves(onBack)}>
            ← 返回
          </button>
        )}
        <h2>灵感库</h2>
        <p className="insp-range">搜索范围 {state.range}</p>
      </header>
      <Toolbar state={state} onSettings={() => setSettings(true)} />
      {state.catalogError !== null && (
        <p className="insp-failed" role="alert">
          读取作品和标签失败。{state.catalogError}
          <button type="button" className="link" onClick={state.bump}>
            重试
          </button>
        </p>
      )}
      {state.recovered && <p className="insp-recovered">已新建灵感库。原文件保存在 {state.recovered}</p>}
      <div className={state.selected !== null ? "insp-body has-pane" : "insp-body"}>
        <InspirationFilters state={state} />
        <InspirationCards state={state} />
        {state.selected !== null && <InspirationPane key={state.selected} id={state.selected} state={state} />}
      </div>
      {state.noteOpen && <QuickNoteDialog adding={state.adding} onAdd={(text) => void state.addNote(text)} onClose={() => state.setNoteOpen(false)} />}
      {settings && (
        <InspirationSettings
          shortcut={typeof page.shortcut === "string" ? page.shortcut : undefined}
          onPurged={state.purged}
          onClose={() => setSettings(false)}
        />
      )}
    </div>
  );
}
