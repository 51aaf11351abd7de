/**
 * The stage band beside the chapter editor: the stages and reader-mood spans
 * of the open chapter, and the author's edits of them.
 *
 * What the page gives:
 * - `chapterId`: the open chapter; a new id starts the band afresh.
 * - `text`: the text the editor shows (offsets of every stage are UTF-16
 *   units of this text after newline normalisation).
 * - `view`: the newest stage view the page holds, `content` (the text the
 *   view was computed for) with the members of a chapter answer: `stages`,
 *   `stagesManual`, `stagesRevision`, `stageAnchor`. The band keeps the newer
 *   of what it holds and what arrives (see stageView.ts).
 * - `runStageOperation(op)`: runs a stage command through the page's save
 *   queue (its stage command runner) and resolves with the command's answer,
 *   or rejects with its text.
 * - `onStageEdit(edit)`: a stage edit that travels with the next chapter
 *   save instead of a command (opening a folded stage for writing).
 * - `history`: the editor's undo history hooks for stage steps
 *   (stageHistory.ts); every command edit is recorded through it and the
 *   menu's "撤销"/"重做" call it. Without it edits run unrecorded.
 * - `cursor`: the editor's caret offset, the "here" of the line entries.
 */
import { useEffect, useMemo, useReducer, useRef, useState } from "react";
import { errorText } from "../../../bridge/errors";
import { Menu } from "../PopupMenu";
import { STAGE_TEXT_MOVED } from "./stageCommands";
import {
  addMoodAtLine,
  addStageAt,
  boundaryKeyTarget,
  clearMood,
  deleteStage,
  editMood,
  mergeMoods,
  mergeStages,
  moveBoundary,
  openCollapsed,
  renameStage,
  sameStageList,
  splitMoodAtLine,
  type BoundaryKey,
} from "./stageEdits";
import { STAGE_BUSY, type StageHistory } from "./stageHistory";
import { normalizeNewlines } from "./stageText";
import {
  READER_MOODS,
  type ChapterStage,
  type ChapterStageFields,
  type FrameMerge,
  type ReaderMood,
  type SaveStageEdit,
  type StageCommand,
  type StageEditResult,
} from "./stageTypes";
import { newestView, stagesOnText, viewFromAnswer, type StageView } from "./stageView";
import "./stageBand.css";

export interface StageBandProps {
  chapterId: number;
  text: string;
  view: ChapterStageFields & { content: string };
  runStageOperation: (op: StageCommand) => Promise<StageEditResult>;
  onStageEdit?: (edit: SaveStageEdit) => void;
  history?: StageHistory;
  cursor?: number;
}

export const STRUCTURE_MENU = "章节结构操作";
export const MOOD_MENU = "读者心理操作";
const DEFAULT_MOOD: ReaderMood = "tension";

type MenuState = { x: number; y: number; stage: number; mood: number | null; text: string };
type Prompt = { kind: "rename" | "add" | "merge"; stage: number; text: string; value: string } | { kind: "mood"; stage: number; mood: number; text: string };

const moodLabel = (m: ReaderMood) => READER_MOODS.find((r) => r.value === m)?.label ?? m;
const stageName = (s: ChapterStage) => s.title || "（无名）";

export function StageBand({ chapterId, text, view, runStageOperation, onStageEdit, history, cursor }: StageBandProps) {
  const [held, setHeld] = useState<StageView | null>(null);
  const [shown, setShown] = useState<ChapterStage[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const [picked, setPicked] = useState<number[]>([]);
  const [pickedMoods, setPickedMoods] = useState<{ stage: number; moods: number[] }>({ stage: -1, moods: [] });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const textRef = useRef(text);
  textRef.current = text;
  const chapterRef = useRef(chapterId);

  useEffect(() => {
    chapterRef.current = chapterId;
    setHeld(null);
    setShown(null);
    setStatus("");
    setPicked([]);
    setMenu(null);
    setPrompt(null);
  }, [chapterId]);

  const incoming = useMemo(() => viewFromAnswer(view.content, view), [view]);
  useEffect(() => {
    setHeld((h) => newestView(h, incoming, textRef.current));
  }, [incoming]);

  const base = held ?? incoming;
  const normText = normalizeNewlines(text);
  const carried = useMemo(() => stagesOnText(base, normText), [base, normText]);
  const stages = shown ?? carried;

  async function commit(next: ChapterStage[] | null, startText: string, frameMerge?: FrameMerge) {
    if (!next || stages === null) return;
    if (busy || history?.busy()) return setStatus(STAGE_BUSY);
    if (startText !== textRef.current) return setStatus(STAGE_TEXT_MOVED);
    if (!frameMerge && sameStageList(stages, next)) return;
    await send({ kind: "save", content: startText, stages: next, ...(frameMerge ? { frameMerge } : {}) }, next);
  }

  async function send(op: StageCommand, optimistic: ChapterStage[] | null) {
    const chapter = chapterId;
    setShown(optimistic);
    setBusy(true);
    setStatus("");
    try {
      const run = () => runStageOperation(op);
      const answer = await (history ? history.record(run) : run());
      if (chapterRef.current !== chapter) return;
      setHeld((h) => newestView(h, viewFromAnswer(op.content, answer), textRef.current));
      setShown(null);
    } catch (failure) {
      if (chapterRef.current !== chapter) return;
      // The old list stands again; only the text that was edited on can show it.
      setShown(null);
      setStatus(errorText(failure));
    } finally {
      if (chapterRef.current === chapter) setBusy(false);
    }
  }

  function openFolded(index: number) {
    if (!stages) return;
    const next = openCollapsed(stages, index);
    if (!next || !onStageEdit) return;
    const content = textRef.current;
    onStageEdit({ content, stages: next, manual: true, expectedRevision: base.revision ?? 0 });
    setHeld({ content, stages: next, manual: true, revision: base.revision });
  }

  function openMenu(e: React.MouseEvent, stage: number, mood: number | null) {
    e.preventDefault();
    setMenu({ x: e.clientX, y: e.clientY, stage, mood, text: textRef.current });
  }

  // The caret's line when the editor tells it, else the middle of the stage the menu was opened on.
  const here = (stage: ChapterStage | undefined) => {
    if (cursor !== undefined) return cursor;
    return stage ? stage.startOffset + Math.floor((stage.endOffset - stage.startOffset) / 2) : 0;
  };

  function act(entry: string) {
    const m = menu;
    setMenu(null);
    if (!m) return;
    // These three need no stage list: a structure that no longer fits the text can still go back to the analysis.
    if (entry === "恢复 AI 整理") {
      if (busy || history?.busy()) return setStatus(STAGE_BUSY);
      if (m.text !== textRef.current) return setStatus(STAGE_TEXT_MOVED);
      return void send({ kind: "resume", content: m.text }, null);
    }
    if (entry === "撤销") return void history?.undo().then(redraw);
    if (entry === "重做") return void history?.redo().then(redraw);
    if (!stages) return;
    const stage = stages[m.stage];
    const t = normalizeNewlines(m.text);
    switch (entry) {
      case "重命名结构":
        return setPrompt({ kind: "rename", stage: m.stage, text: m.text, value: stage?.title ?? "" });
      case "在此处增加结构":
        return setPrompt({ kind: "add", stage: m.stage, text: m.text, value: "" });
      case "删除结构":
        return void commit(deleteStage(stages, m.stage), m.text);
      case "合并所选结构":
        return setPrompt({ kind: "merge", stage: Math.min(...picked), text: m.text, value: stages[Math.min(...picked)]?.title ?? "" });
      case "在此行添加读者心理":
        return void commit(addMoodAtLine(t, stages, here(stage), DEFAULT_MOOD, 3), m.text);
      case "从此行划分读者心理":
        return void commit(splitMoodAtLine(t, stages, here(stage)), m.text);
      case "编辑读者心理":
        return m.mood === null ? undefined : setPrompt({ kind: "mood", stage: m.stage, mood: m.mood, text: m.text });
      case "清除读者心理":
        return m.mood === null ? undefined : void commit(clearMood(stages, m.stage, m.mood), m.text);
      case "合并所选心理":
        return void commit(mergeMoods(stages, pickedMoods.stage, pickedMoods.moods), m.text);
    }
  }

  function finishPrompt(value: string) {
    const p = prompt;
    setPrompt(null);
    if (!p || !stages) return;
    const t = normalizeNewlines(p.text);
    if (p.kind === "rename") return void commit(renameStage(stages, p.stage, value), p.text);
    if (p.kind === "add") {
      const stage = stages[p.stage];
      return void commit(addStageAt(t, stages, here(stage), value), p.text);
    }
    if (p.kind === "merge") {
      const merged = mergeStages(stages, picked, value);
      if (merged) setPicked([]);
      return void commit(merged?.stages ?? null, p.text, merged?.frameMerge);
    }
  }

  function onBoundaryKey(e: React.KeyboardEvent, index: number) {
    if (!stages || !["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"].includes(e.key)) return;
    e.preventDefault();
    const target = boundaryKeyTarget(normText, stages, index, e.key as BoundaryKey);
    if (target !== null) void commit(moveBoundary(normText, stages, index, target), textRef.current);
  }

  function onBoundaryDrag(e: React.PointerEvent, index: number) {
    const bar = (e.currentTarget as HTMLElement).parentElement;
    if (!stages || !bar || normText.length === 0) return;
    const box = bar.getBoundingClientRect();
    const startText = textRef.current;
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointerup", up);
      if (box.width <= 0) return;
      const offset = Math.round(((ev.clientX - box.left) / box.width) * normText.length);
      void commit(moveBoundary(normText, stages, index, offset), startText);
    };
    window.addEventListener("pointerup", up);
  }

  const single = stages !== null && stages.length > 0;
  const canMergeStages = stages !== null && picked.length >= 2 && picked.every((i) => stages[i] && stages[i].title !== "");
  const menuStage = menu && stages ? stages[menu.stage] : undefined;

  return (
    <section className={single ? "stage-band" : "stage-band is-note"} aria-label="章节结构" aria-busy={busy}>
      {stages === null ? (
        <p className="stage-band-empty" onContextMenu={(e) => openMenu(e, -1, null)}>
          结构与正文对不上，等下次整理后再显示
        </p>
      ) : stages.length === 0 ? (
        <p className="stage-band-empty" onContextMenu={(e) => openMenu(e, -1, null)}>
          这一章还没有结构
        </p>
      ) : (
        <>
          <div className="stage-bar">
            {stages.slice(0, -1).map((s, i) => (
              <div
                key={`b${i}`}
                role="separator"
                tabIndex={0}
                aria-label={`结构分界 ${i + 1}`}
                aria-valuenow={s.endOffset}
                aria-valuemin={s.startOffset}
                aria-valuemax={stages[i + 1].endOffset}
                className="stage-boundary"
                style={{ left: normText.length ? `${(s.endOffset / normText.length) * 100}%` : "0" }}
                onKeyDown={(e) => onBoundaryKey(e, i)}
                onPointerDown={(e) => onBoundaryDrag(e, i)}
              />
            ))}
          </div>
          <ol className="stage-list">
            {stages.map((s, i) => (
              <li key={`${i}:${s.frameId ?? ""}`} className="stage-row" data-stage-index={i} onContextMenu={(e) => openMenu(e, i, null)}>
                {s.title !== "" && (
                  <input
                    type="checkbox"
                    aria-label={`选择结构 ${s.title}`}
                    checked={picked.includes(i)}
                    onChange={(e) => setPicked((p) => (e.target.checked ? [...p, i] : p.filter((k) => k !== i)))}
                  />
                )}
                <span className="stage-title">{stageName(s)}</span>
                <span className="stage-range">
                  {s.startOffset}–{s.endOffset}
                </span>
                {s.collapsed === true && onStageEdit && (
                  <button type="button" onClick={() => openFolded(i)}>
                    展开
                  </button>
                )}
                <span className="stage-moods">
                  {(s.moods ?? []).map((m, k) => {
                    const on = pickedMoods.stage === i && pickedMoods.moods.includes(k);
                    return (
                      <button
                        key={k}
                        type="button"
                        className="stage-mood"
                        aria-pressed={on}
                        aria-label={`读者心理 ${moodLabel(m.mood)} ${m.intensity}`}
                        onClick={() =>
                          setPickedMoods((p) =>
                            p.stage !== i ? { stage: i, moods: [k] } : { stage: i, moods: on ? p.moods.filter((x) => x !== k) : [...p.moods, k] },
                          )
                        }
                        onContextMenu={(e) => {
                          e.stopPropagation();
                          openMenu(e, i, k);
                        }}
                      >
                        {moodLabel(m.mood)} {m.intensity}
                      </button>
                    );
                  })}
                </span>
              </li>
            ))}
          </ol>
        </>
      )}
      {prompt && prompt.kind !== "mood" && (
        <PromptField
          label={prompt.kind === "rename" ? "结构名称" : prompt.kind === "add" ? "新结构名称" : "合并后的名称"}
          initial={prompt.value}
          onDone={finishPrompt}
          onCancel={() => setPrompt(null)}
        />
      )}
      {prompt && prompt.kind === "mood" && stages?.[prompt.stage]?.moods?.[prompt.mood] && (
        <MoodField
          mood={stages[prompt.stage].moods![prompt.mood].mood}
          intensity={stages[prompt.stage].moods![prompt.mood].intensity}
          onDone={(change) => {
            const p = prompt;
            setPrompt(null);
            void commit(editMood(stages, p.stage, p.mood, change), p.text);
          }}
          onCancel={() => setPrompt(null)}
        />
      )}
      {menu && (
        <Menu className="stage-menu" label={menu.mood === null ? STRUCTURE_MENU : MOOD_MENU} x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          <Item label="重命名结构" disabled={!menuStage} onPick={act} />
          <Item label="在此处增加结构" disabled={stages === null} onPick={act} />
          <Item label="删除结构" disabled={!menuStage} onPick={act} />
          <Item label="合并所选结构" disabled={!canMergeStages} onPick={act} />
          <Item label="在此行添加读者心理" disabled={!menuStage} onPick={act} />
          <Item label="从此行划分读者心理" disabled={!single} onPick={act} />
          <Item label="编辑读者心理" disabled={menu.mood === null} onPick={act} />
          <Item label="清除读者心理" disabled={menu.mood === null} onPick={act} />
          <Item label="合并所选心理" disabled={pickedMoods.moods.length < 2} onPick={act} />
          {base.manual && <Item label="恢复 AI 整理" onPick={act} />}
          <Item label="撤销" disabled={!history?.canUndo()} onPick={act} />
          <Item label="重做" disabled={!history?.canRedo()} onPick={act} />
        </Menu>
      )}
      <p className="stage-band-status" role="status">
        {busy ? "正在调整结构…" : status}
      </p>
    </section>
  );
}

function Item({ label, disabled, onPick }: { label: string; disabled?: boolean; onPick: (label: string) => void }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} onClick={() => onPick(label)}>
      {label}
    </button>
  );
}

function PromptField({ label, initial, onDone, onCancel }: { label: string; initial: string; onDone: (v: string) => void; onCancel: () => void }) {
  const [value, setValue] = useState(initial);
  return (
    <form
      className="stage-prompt"
      onSubmit={(e) => {
        e.preventDefault();
        onDone(value);
      }}
    >
      <input
        aria-label={label}
        maxLength={80}
        autoFocus
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") onCancel();
        }}
      />
      <button type="submit">确定</button>
      <button type="button" onClick={onCancel}>
        取消
      </button>
    </form>
  );
}

function MoodField({
  mood,
  intensity,
  onDone,
  onCancel,
}: {
  mood: ReaderMood;
  intensity: number;
  onDone: (change: { mood: ReaderMood; intensity: number }) => void;
  onCancel: () => void;
}) {
  const [m, setM] = useState(mood);
  const [n, setN] = useState(intensity);
  return (
    <form
      className="stage-prompt"
      onSubmit={(e) => {
        e.preventDefault();
        onDone({ mood: m, intensity: n });
      }}
    >
      <select aria-label="读者心理" value={m} onChange={(e) => setM(e.target.value as ReaderMood)}>
        {READER_MOODS.map((r) => (
          <option key={r.value} value={r.value}>
            {r.label}
          </option>
        ))}
      </select>
      <select aria-label="强度" value={n} onChange={(e) => setN(Number(e.target.value))}>
        {[1, 2, 3, 4, 5].map((k) => (
          <option key={k} value={k}>
            {k}
          </option>
        ))}
      </select>
      <button type="submit">确定</button>
      <button type="button" onClick={onCancel}>
        取消
      </button>
    </form>
  );
}
