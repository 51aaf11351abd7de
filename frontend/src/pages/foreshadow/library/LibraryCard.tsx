// One card of the library list: a reveal (or the clues without one) with its
// clue rows. A pinned card shows each row's link, its due control and the
// row's own edits.
import { useState, type MouseEvent as ReactMouseEvent } from "react";
import type { AnchorView } from "../../../bridge/wireForeshadow";
import type { ChapterNumbering } from "../../write/foreshadow/tracking";
import { ClueDueControl } from "../ClueDueControl";
import { enterKey, escapeKey } from "../keys";
import { PassageLocate } from "../passage/PassageLocate";
import { PassageRepair } from "../passage/PassageRepair";
import type { PassageHost } from "../passage/passageHost";
import { MenuButton } from "../../../shell/PopupMenu";
import { chapterLabel, KIND_LABEL, LINK_LABEL, rowKeyText, type ClueRow, type LibraryModel, type ListMode, type Scene, type Units } from "./model";

export interface CardActions {
  pin: () => void;
  toggleRow: (row: ClueRow) => void;
  renamePlanned: (scene: Scene, title: string) => Promise<boolean>;
  deleteTitle: (scene: Scene) => void;
  bind: (scene: Scene) => void;
  changeReveal: (row: ClueRow, scene: Scene | null) => void;
  unlink: (row: ClueRow) => void;
  deleteRow: (row: ClueRow) => void;
  split: (row: ClueRow, anchor: AnchorView) => void;
}

export interface LibraryCardProps {
  mode: ListMode;
  scene: Scene | null;
  rows: ClueRow[];
  /** The card's row total (more than `rows` when the page holds only its first rows), and the read of the next ones. */
  rowCount: { total: number; more: { left: number; read: () => void } | null };
  pinned: boolean;
  focusClueId: number | null;
  highlighted: boolean;
  model: LibraryModel;
  numbering: ChapterNumbering;
  units: Units;
  host: PassageHost;
  selection: Set<string>;
  actions: CardActions;
}

const hasDate = (d: { chapterId: number | null; ordinal: number | null; source: string | null }) =>
  d.chapterId !== null || d.ordinal !== null || d.source !== null;

export function LibraryCard(props: LibraryCardProps) {
  const { mode, scene, rows, rowCount, pinned, focusClueId, highlighted, model, numbering, units, host, selection, actions } = props;
  const { unit, entries } = units;
  const [renaming, setRenaming] = useState<string | null>(null);
  const busy = host.busy;

  const chapterRef = (p: AnchorView) => {
    const cell = model.chapters.get(p.chapterId);
    return cell ? (
      <span className="fl-chapter" title={chapterLabel(cell, units)}>
        第 {cell.number} {unit}
      </span>
    ) : (
      <span className="fl-chapter">{p.chapterTitle}</span>
    );
  };
  const passage = (p: AnchorView, location: { sceneId: number | null; clueId?: number }, extra?: React.ReactNode) => (
    <div className="fl-passage" data-anchor={p.id}>
      <div className="fl-passage-head">
        {chapterRef(p)}
        <PassageLocate anchor={p} host={host} location={location} />
        {extra}
      </div>
      <blockquote>{p.quote}</blockquote>
      <PassageRepair anchor={p} host={host} />
    </div>
  );

  const onCardClick = (e: ReactMouseEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest("button, input, a, textarea, select, label, [role=menu]")) return;
    if ((window.getSelection()?.toString() ?? "") !== "") return;
    actions.pin();
  };

  const story = scene?.entry ?? null;
  const source = scene?.passage ?? null;
  const planned = story !== null && story.anchorId === null;
  const title = story ? story.title : "暂无对应揭示";
  const saveRename = async () => {
    if (!scene || renaming === null) return;
    const t = renaming.trim();
    if (t === "") return;
    if (t === story!.title.trim()) return setRenaming(null);
    if (await actions.renamePlanned(scene, t)) setRenaming(null);
  };

  const rowView = (row: ClueRow) => {
    const key = rowKeyText(row.key);
    const clue = row.clue;
    const location = { sceneId: row.key.revealId, clueId: clue.entry.id };
    const dated = hasDate(clue.entry.date);
    const titles = row.key.revealId !== null ? [model.scenes.get(row.key.revealId)?.entry.title ?? ""] : [];
    return (
      <li key={key} className={focusClueId === clue.entry.id ? "fl-row-item is-focus" : "fl-row-item"} data-row={key}>
        {mode === "pending" && (
          <input
            type="checkbox"
            className="fl-row-check"
            aria-label={`选中伏笔：${clue.passages[0]?.quote ?? ""}`}
            checked={selection.has(key)}
            disabled={busy}
            onChange={() => actions.toggleRow(row)}
          />
        )}
        <div className="fl-row-body">
          {clue.passages.map((p) => (
            <div key={p.id}>
              {passage(
                p,
                location,
                pinned && clue.passages.length > 1 && p.id !== clue.entry.anchorId ? (
                  <button type="button" disabled={busy} onClick={() => actions.split(row, p)}>
                    拆成独立伏笔
                  </button>
                ) : null,
              )}
            </div>
          ))}
          {pinned && (
            <p className="fl-link">
              <strong>{row.link ? LINK_LABEL[row.link.kind] : LINK_LABEL.manual}</strong> {row.link?.reason}
            </p>
          )}
          {(dated || (pinned && mode === "pending")) && (
            <ClueDueControl
              clueId={clue.entry.id}
              bookPath={host.bookPath}
              chapterId={model.order[0]?.id ?? clue.passages[0].chapterId}
              numbering={numbering}
              date={clue.entry.date}
              finding={null}
              revealTitles={titles}
              unit={unit}
              disabled={busy}
              form="registry"
            >
              {({ summary, buttons }) => (
                <div className="fl-due">
                  {dated && <span className="fl-due-text">{summary}</span>}
                  {pinned && buttons}
                </div>
              )}
            </ClueDueControl>
          )}
          {pinned && (
            <div className="fl-row-actions">
              <button
                type="button"
                disabled={busy}
                onClick={() => actions.changeReveal(row, row.key.revealId === null ? null : (model.scenes.get(row.key.revealId) ?? null))}
              >
                换一个揭示
              </button>
              <MenuButton menuClassName="fl-menu" label="删除" disabled={busy} content="删除">
                {(close) => (
                  <>
                    {row.key.revealId !== null && (
                      <button type="button" role="menuitem" onClick={() => (close(), actions.unlink(row))}>
                        解除这条对应
                      </button>
                    )}
                    <button type="button" role="menuitem" className="is-danger" onClick={() => (close(), actions.deleteRow(row))}>
                      删除整条登记
                    </button>
                  </>
                )}
              </MenuButton>
            </div>
          )}
        </div>
      </li>
    );
  };

  const cls = ["fl-card", pinned ? "is-pinned" : "", highlighted ? "is-highlighted" : ""].filter(Boolean).join(" ");
  return (
    <article
      className={cls}
      data-scene={story?.id ?? "none"}
      tabIndex={0}
      aria-label={story ? `揭示：${story.title}` : "暂无对应揭示"}
      onClick={onCardClick}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
        e.preventDefault();
        actions.pin();
      }}
    >
      <span className="fl-sr">{pinned ? `已展开并固定${entries}对照。按回车或空格收起。` : `按回车或空格展开并固定${entries}对照。`}</span>
      <header className="fl-card-head">
        {renaming !== null ? (
          <span className="fl-rename">
            <input
              aria-label="修改待揭示标题"
              value={renaming}
              autoFocus
              onChange={(e) => setRenaming(e.target.value)}
              onKeyDown={(e) => {
                if (enterKey(e)) void saveRename();
                if (escapeKey(e)) {
                  e.stopPropagation();
                  setRenaming(null);
                }
              }}
            />
            <button type="button" disabled={busy || renaming.trim() === ""} onClick={() => void saveRename()}>
              保存标题
            </button>
            <button type="button" onClick={() => setRenaming(null)}>
              取消
            </button>
          </span>
        ) : planned ? (
          <button type="button" className="fl-title fl-title-edit" disabled={busy} onClick={() => setRenaming(story!.title)}>
            {title}
          </button>
        ) : (
          <h3 className="fl-title">{title}</h3>
        )}
        {source?.live ? (
          <span className="fl-where">
            {KIND_LABEL[story!.kind]} {mode === "pending" ? "已写" : ""}在 {chapterRef(source)}
          </span>
        ) : (
          story && <span className="fl-badge">待揭示</span>
        )}
        {pinned && story && !source?.live && (
          <button type="button" disabled={busy} onClick={() => actions.deleteTitle(scene!)}>
            删除标题
          </button>
        )}
      </header>
      {source && passage(source, { sceneId: story!.id })}
      {story && !source && mode === "pending" && (
        <p className="fl-unwritten">
          正文里还没写到{" "}
          <button type="button" disabled={busy} onClick={() => actions.bind(scene!)}>
            绑定揭示正文
          </button>
        </p>
      )}
      {rowCount.total > 0 ? (
        <section aria-label={`${mode === "pending" ? "未安排对应的伏笔" : "对应伏笔"} · ${rowCount.total} 条`}>
          <h4 className="fl-rows-head">
            {mode === "pending" && !story ? "未安排对应的伏笔" : "对应伏笔"} · {rowCount.total} 条
          </h4>
          <ul className="fl-rows">{rows.map(rowView)}</ul>
          {rowCount.more && (
            <button type="button" className="fl-more-rows" onClick={rowCount.more.read}>
              再显示 {rowCount.more.left} 条（已显示 {rows.length} 条，共 {rowCount.total} 条）
            </button>
          )}
        </section>
      ) : (
        pinned && <p className="fl-empty">暂无对应伏笔。</p>
      )}
    </article>
  );
}
