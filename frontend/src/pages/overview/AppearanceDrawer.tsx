import { useEffect, useRef, useState, type MouseEvent } from "react";
import { api, type EntityAppearance, type EntitySummary } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { OverviewColumn, OverviewRow, OverviewTable } from "../../bridge/wireHome";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { columnLabel, columnPeople, firstLastAppearance, heatLevel, rowCountsFor, spanOf, titleWithoutNumber, zh } from "./appearanceModel";
import type { Selection } from "./AppearanceGrid";
import { openAt } from "./overviewCalls";

type Listing = { phase: "loading" } | { phase: "failed"; error: string } | { phase: "ready"; entries: EntityAppearance[] };

export interface DrawerProps {
  bookPath: string;
  draftId: number;
  unit: string;
  table: OverviewTable;
  selection: NonNullable<Selection>;
  row: OverviewRow | null;
  card: EntitySummary | undefined;
  exact: OverviewColumn[];
  closeRef: React.RefObject<HTMLButtonElement | null>;
  onClose: () => void;
  onSelect: (selection: Selection) => void;
  onJump: (row: OverviewRow, column: OverviewColumn) => void;
  /** Hears the ordinals of a person's chapters once their list is read. */
  onListed?: (listed: { entityId: number; ordinals: number[] }) => void;
}

const newTabClick = (e: MouseEvent) => e.ctrlKey || e.metaKey || e.button === 1;

function PersonList({ entries, unit, draftId }: { entries: EntityAppearance[]; unit: string; draftId: number }) {
  return (
    <ul className="appearance-entries">
      {entries.map((entry) => {
        const title = titleWithoutNumber(entry.title, unit);
        const open = (e: MouseEvent) => void openAt(draftId, { chapterId: entry.chapterId, start: entry.start, end: entry.end }, newTabClick(e));
        return (
          <li key={entry.chapterId}>
            <button type="button" className="appearance-entry" onClick={open} onAuxClick={(e) => e.button === 1 && open(e)}>
              <span className="appearance-entry-place">
                第 {entry.ordinal} {unit}
                {entry.scene !== null && ` · ${entry.ordinal}-${entry.scene} 场`}
              </span>
              {title && <span className="appearance-entry-title">{title}</span>}
              <span className="appearance-entry-count">{entry.count} 次 ↗</span>
              {entry.quote && <span className="appearance-entry-quote">{entry.quote}</span>}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function PersonView(props: DrawerProps & { row: OverviewRow }) {
  const { bookPath, draftId, unit, table, row, selection } = props;
  const [retry, setRetry] = useState(0);
  const [listing, setListing] = useState<Listing>({ phase: "loading" });
  const drafts = useAppStore((s) => s.drafts);
  const entityId = row.entityId;
  const onListed = props.onListed;
  useEffect(() => {
    if (listing.phase === "ready") onListed?.({ entityId, ordinals: listing.entries.map((e) => e.ordinal) });
  }, [listing, entityId, onListed]);
  useEffect(() => {
    let live = true;
    setListing({ phase: "loading" });
    void (async () => {
      await useAppStore.getState().flushPending();
      if (!live) return;
      try {
        const entries = await api.entityAppearances(bookPath, entityId, draftId);
        if (live) setListing({ phase: "ready", entries });
      } catch (failure) {
        if (live) setListing({ phase: "failed", error: errorText(failure) });
      }
    })();
    return () => {
      live = false;
    };
  }, [bookPath, entityId, draftId, drafts, retry]);

  const column = selection.kind === "person" ? selection.column : undefined;
  const entries = listing.phase === "ready" ? listing.entries : [];
  const inColumn = column ? entries.filter((e) => e.ordinal >= column.from && e.ordinal <= column.to) : entries;
  const others = column ? entries.filter((e) => e.ordinal < column.from || e.ordinal > column.to) : [];
  const { first, last } = firstLastAppearance(row, table);
  const bars = rowCountsFor(row, table.columns, table);
  const top = Math.max(1, ...bars);

  const toText = () => {
    const entry = inColumn[0];
    if (entry) void openAt(draftId, { chapterId: entry.chapterId, start: entry.start, end: entry.end });
    else if (column) props.onJump(row, column);
  };

  let list;
  if (listing.phase === "loading") list = <p className="appearance-wait">正在查找正文…</p>;
  else if (listing.phase === "failed")
    list = (
      <div role="alert" className="appearance-failed">
        <p>{listing.error}</p>
        <button type="button" onClick={() => setRetry((n) => n + 1)}>
          重试
        </button>
      </div>
    );
  else if (column)
    list = (
      <>
        <h4>
          第 {columnLabel(column)} {unit}
        </h4>
        {inColumn.length > 0 ? (
          <PersonList entries={inColumn} unit={unit} draftId={draftId} />
        ) : (
          <p className="appearance-none">{column.from === column.to ? `这一${unit}没有提及${row.name}。` : `这几${unit}没有提及${row.name}。`}</p>
        )}
        {others.length > 0 && (
          <>
            <h4>
              其他出场 <span className="appearance-note">{others.length}</span>
            </h4>
            <PersonList entries={others} unit={unit} draftId={draftId} />
          </>
        )}
      </>
    );
  else
    list = (
      <>
        <h4>
          分{unit}出场 <span className="appearance-note">{entries.length}</span>
        </h4>
        {entries.length > 0 ? <PersonList entries={entries} unit={unit} draftId={draftId} /> : <p className="appearance-none">正文里还没有出现。</p>}
      </>
    );

  return (
    <>
      <div className="appearance-actions">
        <button type="button" onClick={(e) => void openPage({ view: "lore", entity: row.entityId }, { newTab: newTabClick(e) })}>
          打开设定卡
        </button>
        {(column || entries.length > 0) && (
          <button type="button" onClick={toText}>
            去正文 <span aria-hidden="true">↗</span>
          </button>
        )}
      </div>
      <dl className="appearance-metrics">
        <div>
          <dt>首次出场</dt>
          <dd>{first === undefined ? "—" : `第 ${zh(first)} ${unit}`}</dd>
        </div>
        <div>
          <dt>最近出场</dt>
          <dd>{last === undefined ? "—" : `第 ${zh(last)} ${unit}`}</dd>
        </div>
        <div>
          <dt>出场与提及</dt>
          <dd>
            {zh(row.chapters)}
            {unit} · {zh(row.total)} 次
          </dd>
        </div>
      </dl>
      {row.total > 0 && (
        <section className="appearance-spread" aria-label="全稿出场分布">
          <h4>
            全稿出场分布{" "}
            <span className="appearance-note">
              1–{zh(table.chapterCount)} {unit}
            </span>
          </h4>
          <div className="appearance-bars">
            {table.columns.map((c, i) => (
              <span
                key={`${c.from}-${c.to}`}
                className={`appearance-bar heat-${heatLevel(bars[i], spanOf(c))}`}
                style={{ height: bars[i] > 0 ? `${32 + (68 * bars[i]) / top}%` : "18%" }}
              />
            ))}
          </div>
        </section>
      )}
      <section className="appearance-list" aria-label={`分${unit}出场`}>
        {list}
      </section>
    </>
  );
}

function ColumnView(props: DrawerProps & { selection: { kind: "column"; column: OverviewColumn; group?: OverviewColumn } }) {
  const { table, unit, selection, exact, draftId } = props;
  const { column } = selection;
  const group = selection.group ?? column;
  const people = columnPeople(table, column);
  const inside = group.from !== group.to ? exact.filter((c) => c.from >= group.from && c.to <= group.to) : [];
  const single = inside.length > 0 && column.from === column.to ? String(column.from) : "";
  return (
    <>
      <div className="appearance-actions">
        {column.chapterIds.length > 0 && (
          <button type="button" onClick={() => void openAt(draftId, { chapterId: column.chapterIds[0] })}>
            去正文 <span aria-hidden="true">↗</span>
          </button>
        )}
        {inside.length > 0 && (
          <label>
            查看段内哪一{unit}
            <select
              value={single}
              onChange={(e) => {
                const pick = inside.find((c) => String(c.from) === e.target.value);
                props.onSelect(pick ? { kind: "column", column: pick, group } : { kind: "column", column: group });
              }}
            >
              <option value="">整个区间</option>
              {inside.map((c) => (
                <option key={c.from} value={String(c.from)}>
                  第 {c.from} {unit} · {c.firstTitle}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <section className="appearance-list" aria-label="在场人物">
        <h4>
          在场人物 <span className="appearance-note">按提及次数</span>
        </h4>
        {people.length === 0 ? (
          <p className="appearance-none">{column.from === column.to ? `这一${unit}没有提及已登记的人物。` : `这几${unit}没有提及已登记的人物。`}</p>
        ) : (
          <ul className="appearance-entries">
            {people.map(({ row, count }) => {
              const note = [row.storyRole, row.hidden ? "已隐藏" : ""].filter(Boolean).join(" · ");
              return (
                <li key={row.entityId}>
                  <button type="button" className="appearance-entry" onClick={() => props.onSelect({ kind: "person", entityId: row.entityId, column })}>
                    <span className="appearance-entry-title">{row.name}</span>
                    {note && <span className="appearance-note">{note}</span>}
                    <span className="appearance-entry-count">{count} 次 ›</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </>
  );
}

/** The drawer beside the map: one person's chapters, or the people of one column. */
export function AppearanceDrawer(props: DrawerProps) {
  const { selection, row, unit, card, table } = props;
  const scroll = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (scroll.current) scroll.current.scrollTop = 0;
  }, [selection]);
  const person = selection.kind === "person" && row;
  const column = selection.kind === "column" ? selection.column : null;
  const count = column ? columnPeople(table, column).length : 0;
  const aliases = card?.aliases ?? [];
  return (
    <aside className="appearance-drawer" aria-label={person ? "人物出场详情" : "章节出场人物"}>
      <header className="appearance-drawer-head">
        <h3>{person ? row.name : column ? `第 ${columnLabel(column)} ${unit}` : ""}</h3>
        <div className="appearance-badges">
          {person && row.storyRole && <span className="appearance-badge">{row.storyRole}</span>}
          {person && row.hidden && <span className="appearance-badge">已隐藏</span>}
          {column && <span className="appearance-badge">{count} 人在场</span>}
        </div>
        {person && aliases.length > 0 && <p className="appearance-aliases">也叫 {aliases.join("、")}</p>}
        {column && (
          <p className="appearance-aliases">
            {column.firstTitle}
            {column.from !== column.to && ` — ${column.lastTitle}`}
          </p>
        )}
        <button type="button" className="appearance-close" ref={props.closeRef} aria-label="关闭详情" onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="appearance-drawer-body" ref={scroll}>
        {person && <PersonView {...props} row={row} />}
        {selection.kind === "column" && <ColumnView {...props} selection={selection} />}
      </div>
    </aside>
  );
}
