// The chapter picker of the edit dialog: which chapter's reveals to list.
// Long books show one block of 100 chapters at a time, so the grid stays
// small however many chapters the draft has.
import { useMemo, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import type { TitledVolume } from "../../bridge/wireChapters";
import { enterKey } from "./keys";
import type { ChapterTable, RevealChoice } from "./revealChoices";

export type PickerFilter = null | "pending" | number;

export const BLOCK = 100;

export function sizeClass(count: number): "short" | "medium" | "long" {
  return count <= 120 ? "short" : count <= 300 ? "medium" : "long";
}

export interface ChapterPickerProps {
  chapters: ChapterTable;
  volumes: TitledVolume[];
  choices: RevealChoice[];
  start: { chapter: number; end: number } | null;
  clueChapters: Set<number>;
  /** Each chapter's number of choices and the pending ones, when the host counted them; else counted from `choices`. */
  counts?: { byChapter: ReadonlyMap<number, number>; pending: number };
  unit: string;
  searching: boolean;
  filter: PickerFilter;
  onFilter: (filter: PickerFilter) => void;
  onClose: () => void;
}

interface Cell {
  id: number;
  number: number;
  title: string;
  count: number;
  before: boolean;
  clue: boolean;
  volume: string | null;
}

export function ChapterPicker({
  chapters,
  volumes,
  choices,
  start,
  clueChapters,
  counts: given,
  unit,
  searching,
  filter,
  onFilter,
  onClose,
}: ChapterPickerProps) {
  const entries = unit === "集" ? "剧集" : "章节";
  const cells = useMemo(() => {
    const counts = new Map<number, number>(given?.byChapter);
    if (!given) for (const c of choices) if (c.chapterId !== null) counts.set(c.chapterId, (counts.get(c.chapterId) ?? 0) + 1);
    const volumeOf = new Map<number, string>();
    for (const v of volumes) for (const c of v.chapters) volumeOf.set(c.id, v.title);
    const list: Cell[] = [];
    for (const [id, c] of chapters) {
      list.push({
        id,
        number: c.number,
        title: c.title,
        count: counts.get(id) ?? 0,
        before: start !== null && c.number < start.chapter,
        clue: clueChapters.has(c.number),
        volume: volumeOf.get(id) ?? null,
      });
    }
    return list.sort((a, b) => a.number - b.number);
  }, [chapters, volumes, choices, start, clueChapters, given]);
  const size = sizeClass(cells.length);
  const pendingCount = given ? given.pending : choices.filter((c) => c.chapterId === null).length;
  const selected = typeof filter === "number" ? (chapters.get(filter)?.number ?? 1) : 1;
  const [block, setBlock] = useState(Math.floor((selected - 1) / BLOCK));
  const [typed, setTyped] = useState("");
  const [onlyChoices, setOnlyChoices] = useState(false);
  const blocks = Math.max(1, Math.ceil(cells.length / BLOCK));
  const withChoices = cells.filter((c) => c.count > 0);
  const shown = size !== "long" ? cells : onlyChoices ? withChoices : cells.slice(block * BLOCK, block * BLOCK + BLOCK);

  const typedNumber = typed === "" ? null : Number(typed);
  const typedCell = typedNumber === null ? null : (cells[typedNumber - 1] ?? null);
  const nearest = (n: number) =>
    withChoices.reduce<Cell | null>((best, c) => (best === null || Math.abs(c.number - n) < Math.abs(best.number - n) ? c : best), null);
  const target = nearest(typedNumber ?? shown[0]?.number ?? 1);

  const cellLabel = (c: Cell) =>
    `第 ${c.number} ${unit} · ${c.title}，` +
    (c.before ? "在伏笔前面，不能选" : c.count > 0 ? `${c.count} 条可选揭示` : "没有可选揭示") +
    (c.clue ? `，伏笔在这${unit}` : "");
  const pick = (c: Cell) => {
    if (c.count > 0) onFilter(c.id);
  };
  const goTo = (c: Cell) => {
    setOnlyChoices(false);
    setBlock(Math.floor((c.number - 1) / BLOCK));
    pick(c);
  };

  let feedback: string;
  if (typedNumber !== null) {
    if (typedCell) {
      feedback =
        `第 ${typedCell.number} ${unit}` +
        (typedCell.before ? "在伏笔前面，不能选" : typedCell.count > 0 ? `有 ${typedCell.count} 条可选揭示，按回车选它` : "没有可选揭示");
    } else feedback = `全书共 ${cells.length} ${unit}`;
  } else if (withChoices.length === 0) feedback = searching ? "没有搜到已写进正文的揭示" : "伏笔后面还没有可选揭示";
  else if (!shown.some((c) => c.count > 0)) feedback = `这 ${shown.length} ${unit}没有可选揭示`;
  else feedback = "";

  const keys = (e: ReactKeyboardEvent) => {
    const focusable = shown.filter((c) => c.count > 0);
    const current = focusable.findIndex((c) => String(c.id) === (e.target as HTMLElement).dataset.chapter);
    let next = -1;
    if (e.key === "ArrowRight" || e.key === "ArrowDown") next = Math.min(focusable.length - 1, current + 1);
    else if (e.key === "ArrowLeft" || e.key === "ArrowUp") next = Math.max(0, current - 1);
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = focusable.length - 1;
    else if (size === "long" && e.key === "PageDown") return (e.preventDefault(), setBlock((b) => Math.min(blocks - 1, b + 1)));
    else if (size === "long" && e.key === "PageUp") return (e.preventDefault(), setBlock((b) => Math.max(0, b - 1)));
    else if (/^\d$/.test(e.key) && size !== "short") return (e.preventDefault(), setTyped((t) => (t + e.key).slice(0, 6)));
    if (next < 0 || !focusable[next]) return;
    e.preventDefault();
    const el = (e.currentTarget as HTMLElement).querySelector<HTMLElement>(`[data-chapter="${focusable[next].id}"]`);
    el?.focus();
  };

  let lastVolume: string | null = null;
  return (
    <div className={`fs-picker fs-picker-${size}`} role="group" aria-label={`按${entries}找揭示`}>
      <div className="fs-picker-quick">
        <button type="button" aria-pressed={filter === null} onClick={() => onFilter(null)}>
          全部{entries}
        </button>
        <button type="button" aria-pressed={filter === "pending"} disabled={pendingCount === 0} title="还没写进正文的揭示" onClick={() => onFilter("pending")}>
          待揭示 {pendingCount}
        </button>
        {size !== "short" && (
          <label className="fs-picker-jump">
            跳到 第
            <input
              inputMode="numeric"
              value={typed}
              onChange={(e) => setTyped(e.target.value.normalize("NFKC").replace(/\D/g, "").slice(0, 6))}
              onKeyDown={(e) => {
                if (!enterKey(e)) return;
                e.preventDefault();
                if (typedCell && typedCell.count > 0) goTo(typedCell);
                else if (target) goTo(target);
              }}
            />
            {unit}
          </label>
        )}
        <button type="button" onClick={onClose}>
          收起{entries}表
        </button>
      </div>
      {size === "long" && (
        <div className="fs-picker-blocks">
          <label>
            <input type="checkbox" checked={onlyChoices} onChange={(e) => setOnlyChoices(e.target.checked)} />
            只看有揭示的{unit}
          </label>
          <button type="button" disabled={onlyChoices || block === 0} onClick={() => setBlock(block - 1)}>
            前 100 {unit}
          </button>
          <span>
            第 {block * BLOCK + 1}–{Math.min(cells.length, block * BLOCK + BLOCK)} {unit}
          </span>
          <button type="button" disabled={onlyChoices || block >= blocks - 1} onClick={() => setBlock(block + 1)}>
            后 100 {unit}
          </button>
        </div>
      )}
      {size === "long" && !onlyChoices && (
        <HeatBar cells={cells} block={block} blocks={blocks} unit={unit} startChapter={start?.chapter ?? null} onBlock={setBlock} />
      )}
      <div className="fs-picker-grid" onKeyDown={keys}>
        {shown.map((c) => {
          const heading = size !== "long" && unit === "章" && c.volume !== null && c.volume !== lastVolume ? c.volume : null;
          lastVolume = c.volume;
          return (
            <span key={c.id} className="fs-picker-cellwrap">
              {heading && <span className="fs-picker-volume">{heading}</span>}
              <button
                type="button"
                data-chapter={c.id}
                className={`fs-picker-cell level-${Math.min(4, c.count)}${c.clue ? " is-clue" : ""}${filter === c.id ? " is-on" : ""}`}
                aria-label={cellLabel(c)}
                title={cellLabel(c)}
                disabled={c.count === 0}
                onClick={() => pick(c)}
              >
                {c.number}
              </button>
            </span>
          );
        })}
      </div>
      {(feedback || target) && (
        <p className="fs-picker-feedback">
          {feedback}
          {target && !(typedCell && typedCell.count > 0) && (
            <button type="button" onClick={() => goTo(target)}>
              去最近的{unit}
            </button>
          )}
        </p>
      )}
      <p className="fs-picker-legend">
        <span>紫色越深，可选揭示越多</span> <span>伏笔在这{unit}</span>
      </p>
    </div>
  );
}

/**
 * The clue chapters the heat bar pins, ascending: each lies at least 3.5 % of
 * the book after the pin before it, so that close clues do not pile up.
 */
export function heatPins(clueChapters: Iterable<number>, total: number): number[] {
  const pins: number[] = [];
  for (const n of [...new Set(clueChapters)].sort((a, b) => a - b)) {
    // In whole numbers: (n - last) / total >= 35 / 1000.
    if (pins.length === 0 || (n - pins[pins.length - 1]) * 1000 >= 35 * total) pins.push(n);
  }
  return pins;
}

/** The whole book as blocks of 100 chapters, shaded by their number of choices; a click or the arrow keys pick a block. */
function HeatBar({
  cells,
  block,
  blocks,
  unit,
  startChapter,
  onBlock,
}: {
  cells: Cell[];
  block: number;
  blocks: number;
  unit: string;
  startChapter: number | null;
  onBlock: (block: number) => void;
}) {
  const counts = new Array<number>(blocks).fill(0);
  const clue = new Array<boolean>(blocks).fill(false);
  for (const c of cells) {
    const b = Math.floor((c.number - 1) / BLOCK);
    counts[b] += c.count;
    if (c.clue) clue[b] = true;
  }
  const most = Math.max(1, ...counts);
  const level = (n: number) => (n === 0 ? 0 : Math.max(1, Math.round((n / most) * 4)));
  const drag = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.buttons !== 1 && e.type !== "pointerdown") return;
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    onBlock(Math.min(blocks - 1, Math.max(0, Math.floor(((e.clientX - box.left) / box.width) * blocks))));
  };
  const pins = heatPins(
    cells.filter((c) => c.clue).map((c) => c.number),
    cells.length,
  );
  return (
    <div className="fs-picker-heat-wrap">
      <div
        className="fs-picker-heat"
        role="slider"
        tabIndex={0}
        aria-label={`全书位置，每格 100 ${unit}`}
        aria-valuemin={1}
        aria-valuemax={blocks}
        aria-valuenow={block + 1}
        aria-valuetext={`第 ${block * BLOCK + 1}–${Math.min(cells.length, block * BLOCK + BLOCK)} ${unit}`}
        onPointerDown={drag}
        onPointerMove={drag}
        onKeyDown={(e) => {
          const to = e.key === "ArrowRight" ? block + 1 : e.key === "ArrowLeft" ? block - 1 : e.key === "Home" ? 0 : e.key === "End" ? blocks - 1 : null;
          if (to === null) return;
          e.preventDefault();
          onBlock(Math.min(blocks - 1, Math.max(0, to)));
        }}
      >
        {counts.map((n, b) => (
          <span
            key={b}
            className={[
              "fs-heat-cell",
              `level-${level(n)}`,
              b === block ? "is-on" : "",
              startChapter !== null && (b + 1) * BLOCK < startChapter ? "is-before" : "",
              clue[b] ? "is-clue" : "",
            ]
              .filter(Boolean)
              .join(" ")}
          />
        ))}
      </div>
      {pins.map((n) => (
        <span key={n} className="fs-heat-pin" data-chapter={n} style={{ left: `${((n - 0.5) / cells.length) * 100}%` }} aria-hidden="true" />
      ))}
    </div>
  );
}
