// The chapter's foreshadow margin: underlines under the registered passages
// and a lane of notes beside the text, each level with its passage while the
// author types, with the registry edits that make sense from the chapter.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { ClearedAnchor } from "../../../bridge/wireChapters";
import type { AnchorView, RegistrySelection, RegistryView } from "../../../bridge/wireForeshadow";
import { useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import { ClueDueControl } from "../../foreshadow/ClueDueControl";
import { ForeshadowEditDialog, type EditAnswer, type EditSubject } from "../../foreshadow/ForeshadowEditDialog";
import type { ChapterEditorHandle } from "../editor/ChapterEditor";
import { offsetToPos } from "../editor/ChapterEditor";
import { editorSelection } from "./editorTracking";
import type { LocateTarget } from "./locate";
import {
  buildNotes,
  clueKey,
  clueStatus,
  cutUnderHighlight,
  dueChapterDeleted,
  dueFinding,
  keysAt,
  laneHeight,
  lineSegment,
  mainReveal,
  mergeSegments,
  placeNotes,
  revealClueChapters,
  revealKey,
  revealPlace,
  rowOf,
  type ClueNote,
  type HitBox,
  type Placed,
  type RevealNote,
  type Segment,
} from "./marginLayout";
import {
  ALREADY_IN_CLUE,
  checkChoice,
  checkClue,
  checkDrop,
  checkReveal,
  LABELS,
  MarginEditRunner,
  PICK_CLUE_FIRST,
  sameBook,
  TEXT_MOVED,
  type DropIntent,
  type EditPlace,
} from "./marginEdits";
import type { UndoMarker } from "./registerFlow";
import { classifySelection, computeMarginRecords, type ChapterNumbering, type ClueRecord, type MarginRecords, type TextSelection } from "./tracking";
import "./margin.css";

export const SELECTION_TYPE = "application/x-quillstead-foreshadow-selection";
export const NOTE_TYPE = "application/x-quillstead-foreshadow";

const store = () => useAppStore.getState();

export interface MarginSnapshot {
  chapterId: number;
  saved: string;
  registry: RegistryView;
}

export interface ForeshadowMarginProps {
  editor: RefObject<ChapterEditorHandle | null>;
  bookPath: string;
  chapterId: number;
  numbering: ChapterNumbering;
  snapshot: MarginSnapshot;
  text: string;
  cleared: () => readonly ClearedAnchor[];
  openChapterId: () => number | null;
  undoMarker: () => UndoMarker;
  locate: (target: LocateTarget) => void;
  unit: string;
}

/** Whether any anchor of the chapter carries a clue or a reveal. */
export const hasMarks = (registry: RegistryView, chapterId: number) => registry.anchors.some((a) => a.chapterId === chapterId && (a.clue || a.reveal));

interface Layout {
  notes: Placed[];
  segments: Segment[];
  hits: HitBox[];
  height: number;
  missingTop: number;
  areaLeft: number;
  areaTop: number;
  areaWidth: number;
}

const EMPTY_LAYOUT: Layout = { notes: [], segments: [], hits: [], height: 0, missingTop: 0, areaLeft: 0, areaTop: 0, areaWidth: 0 };

function cssNumber(el: Element, name: string, fallback: number): number {
  const raw = getComputedStyle(el).getPropertyValue(name).trim();
  const n = parseFloat(raw);
  return Number.isFinite(n) ? n : fallback;
}

function cssMs(el: Element, name: string, fallback: number): number {
  const raw = getComputedStyle(el).getPropertyValue(name).trim();
  const n = parseFloat(raw);
  if (!Number.isFinite(n)) return fallback;
  return raw.endsWith("ms") ? n : raw.endsWith("s") ? n * 1000 : n;
}

type Drag = { kind: "text"; token: string; selection: TextSelection } | { kind: "note"; clueId: number };
type DropDialog =
  | { kind: "add"; target: ClueNote; selection: TextSelection }
  | { kind: "merge"; target: ClueNote; source: number | null; choices: ClueRecord[]; selection: TextSelection | null };

let dragCounter = 0;

export function ForeshadowMargin(props: ForeshadowMarginProps) {
  const { editor, bookPath, chapterId, numbering, snapshot, text, cleared, unit } = props;
  const view = editor.current?.view?.() ?? null;
  const host = view?.dom.parentElement ?? null;

  // While an input method composes, the records and notes stay as they were.
  const [composing, setComposing] = useState(false);
  const frozen = useRef<MarginRecords | null>(null);
  const records = useMemo(
    () => computeMarginRecords(snapshot.registry, chapterId, snapshot.saved, text, numbering, cleared()),
    // The cleared list changes with the text.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [snapshot, chapterId, text, numbering],
  );
  if (!composing) frozen.current = records;
  const shown = frozen.current ?? records;

  const [busy, setBusy] = useState(false);
  const [runner] = useState(() => new MarginEditRunner(setBusy));
  const [layout, setLayout] = useState<Layout>(EMPTY_LAYOUT);
  const heights = useRef(new Map<string, number>());
  const missingHeight = useRef<number | undefined>(undefined);
  const openBottom = useRef<number | null>(null);
  const [menu, setMenu] = useState<{ key: string; row: RegistrySelection | null; x: number; y: number } | null>(null);
  const [editing, setEditing] = useState<{ subject: EditSubject; note: Placed; revealId: number | null } | null>(null);
  const [dropDialog, setDropDialog] = useState<DropDialog | null>(null);
  const [dropError, setDropError] = useState<string | null>(null);
  const [dropRunning, setDropRunning] = useState(false);
  const [mergeTarget, setMergeTarget] = useState<string | null>(null);
  const [hoverKeys, setHoverKeys] = useState<string[]>([]);
  const [rested, setRested] = useState<string | null>(null);
  const [focused, setFocused] = useState<string | null>(null);
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState(false);

  const place = useCallback(
    (): EditPlace => ({ bookPath, bookRevision: store().bookRevision, chapterId, openChapterId: props.openChapterId, undoMarker: props.undoMarker }),
    [bookPath, chapterId, props.openChapterId, props.undoMarker],
  );

  // Layout: measured from the editor's lines, one run per animation frame.
  const frame = useRef<number | null>(null);
  const measure = useCallback(() => {
    frame.current = null;
    // A frame asked for by an editor that a new chapter or text has since replaced measures nothing.
    if (!view || view.isDestroyed || !host || composing) return;
    const dom = view.dom;
    const area = dom.getBoundingClientRect();
    const hostRect = host.getBoundingClientRect();
    const measures = {
      top: area.top,
      left: area.left,
      right: area.right,
      fontSize: cssNumber(dom, "font-size", 18) || 18,
      underlineOffset: cssNumber(dom, "--entity-underline-offset", 5),
    };
    const segments: Segment[] = [];
    const hits: HitBox[] = [];
    const levels = new Map<string, number>();
    const doc = view.state.doc;
    const lineOf = (key: string, kind: "clue" | "reveal", start: number, end: number) => {
      const from = offsetToPos(doc, start);
      const to = offsetToPos(doc, end);
      let level: number | null = null;
      doc.nodesBetween(from, to, (node, pos) => {
        if (node.type.name !== "paragraph") return true;
        const para = view.nodeDOM(pos) as HTMLElement | null;
        if (!para || !(para instanceof HTMLElement)) return false;
        const a = Math.max(from, pos + 1);
        const b = Math.min(to, pos + 1 + node.content.size);
        if (b <= a) return false;
        let range: Range;
        try {
          const s = view.domAtPos(a);
          const e = view.domAtPos(b);
          range = document.createRange();
          range.setStart(s.node, s.offset);
          range.setEnd(e.node, e.offset);
        } catch {
          return false;
        }
        const pRect = para.getBoundingClientRect();
        const lh = parseFloat(getComputedStyle(para).lineHeight) || measures.fontSize * 1.8;
        const padTop = parseFloat(getComputedStyle(para).paddingTop) || 0;
        for (const r of Array.from(range.getClientRects())) {
          if (r.width <= 0 || r.height <= 0) continue;
          const row = rowOf(r.top, pRect.top + padTop, lh);
          const made = lineSegment(key, kind, { top: r.top, bottom: r.bottom, left: r.left, right: r.right, ...row }, measures);
          if (!made) continue;
          segments.push(made.segment);
          hits.push(made.hit);
          level = level === null ? made.segment.y : Math.min(level, made.segment.y);
        }
        return false;
      });
      return level;
    };
    for (const r of shown.clues) {
      const y = lineOf(clueKey(r.clueId), "clue", r.start, r.end);
      if (y !== null) levels.set(`${clueKey(r.clueId)}@${r.start}`, y);
    }
    for (const r of shown.reveals) {
      const y = lineOf(revealKey(r.story.id), "reveal", r.start, r.end);
      if (y !== null) levels.set(`${revealKey(r.story.id)}@${r.start}`, y);
    }
    const notes = placeNotes(
      buildNotes(shown, (key, start) => levels.get(`${key}@${start}`) ?? null),
      (key) => heights.current.get(key),
    );
    const { height, missingTop } = laneHeight(notes, shown.deleted + shown.unlocated > 0, missingHeight.current, openBottom.current);
    setLayout({
      notes,
      segments: mergeSegments(segments),
      hits,
      height,
      missingTop,
      areaLeft: area.left - hostRect.left + host.scrollLeft,
      areaTop: area.top - hostRect.top + host.scrollTop,
      areaWidth: area.width,
    });
  }, [view, host, composing, shown]);
  const schedule = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(measure);
  }, [measure]);

  useLayoutEffect(() => {
    schedule();
  }, [schedule]);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );
  useEffect(() => {
    if (!view) return;
    const dom = view.dom;
    const compose = (e: Event) => {
      setComposing(e.type === "compositionstart");
    };
    dom.addEventListener("compositionstart", compose);
    dom.addEventListener("compositionend", compose);
    window.addEventListener("resize", schedule);
    void document.fonts?.ready.then(schedule);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(dom);
    return () => {
      dom.removeEventListener("compositionstart", compose);
      dom.removeEventListener("compositionend", compose);
      window.removeEventListener("resize", schedule);
      observer?.disconnect();
    };
  }, [view, schedule]);

  // The lane's height goes to the chapter body.
  useEffect(() => {
    if (!host) return;
    host.style.setProperty("--chapter-foreshadow-height", `${layout.height}px`);
    host.classList.add("has-foreshadow-margin");
    return () => {
      host.style.removeProperty("--chapter-foreshadow-height");
      host.classList.remove("has-foreshadow-margin");
    };
  }, [host, layout.height]);

  // Measured note heights feed the next layout.
  const lane = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = lane.current;
    if (!el) return;
    let changed = false;
    for (const node of Array.from(el.querySelectorAll<HTMLElement>("[data-note-key]"))) {
      const key = node.dataset.noteKey!;
      // The note without its dropped-down detail part: its face, the note's padding and border.
      const face = node.querySelector<HTMLElement>(".fs-note-face");
      const style = getComputedStyle(node);
      const h = face
        ? Math.ceil(face.offsetTop + face.offsetHeight + (parseFloat(style.paddingBottom) || 0) + (parseFloat(style.borderBottomWidth) || 0))
        : node.offsetHeight;
      if (h > 0 && heights.current.get(key) !== h) {
        heights.current.set(key, h);
        changed = true;
      }
    }
    const missing = el.querySelector<HTMLElement>(".fs-missing");
    if (missing && missing.offsetHeight > 0 && missingHeight.current !== missing.offsetHeight) {
      missingHeight.current = missing.offsetHeight;
      changed = true;
    }
    const open = el.querySelector<HTMLElement>(".fs-note.is-open .fs-note-detail");
    const bottom = open ? open.offsetTop + open.offsetHeight + (open.closest<HTMLElement>(".fs-note")?.offsetTop ?? 0) : null;
    if (bottom !== openBottom.current) {
      openBottom.current = bottom;
      changed = true;
    }
    if (changed) schedule();
  });

  // Hover over the text: the hit boxes under the pointer.
  useEffect(() => {
    if (!host) return;
    const move = (e: PointerEvent) => {
      const rect = host.getBoundingClientRect();
      const x = e.clientX - rect.left + host.scrollLeft - layout.areaLeft;
      const y = e.clientY - rect.top + host.scrollTop - layout.areaTop;
      const keys = keysAt(layout.hits, x, y);
      setHoverKeys((prev) => (prev.length === keys.length && prev.every((k, i) => k === keys[i]) ? prev : keys));
    };
    const leave = () => setHoverKeys((prev) => (prev.length ? [] : prev));
    view?.dom.addEventListener("pointermove", move);
    view?.dom.addEventListener("pointerleave", leave);
    return () => {
      view?.dom.removeEventListener("pointermove", move);
      view?.dom.removeEventListener("pointerleave", leave);
    };
  }, [host, view, layout]);

  // Text drags from the editor carry the selection type with a token.
  useEffect(() => {
    if (!view) return;
    const dom = view.dom;
    const start = (e: globalThis.DragEvent) => {
      if (composing || view.composing) return;
      const selection = editorSelection(view);
      if (!selection) return;
      const token = String(++dragCounter);
      drag.current = { kind: "text", token, selection };
      setDragging(true);
      try {
        e.dataTransfer?.setData(SELECTION_TYPE, token);
      } catch {
        // The kept drag is enough where the engine refuses the data.
      }
    };
    const end = () => {
      drag.current = null;
      setDragging(false);
      setMergeTarget(null);
    };
    dom.addEventListener("dragstart", start);
    document.addEventListener("dragend", end, true);
    document.addEventListener("drop", end);
    return () => {
      dom.removeEventListener("dragstart", start);
      document.removeEventListener("dragend", end, true);
      document.removeEventListener("drop", end);
    };
  }, [view, composing]);

  const hot = useMemo(() => new Set(hoverKeys), [hoverKeys]);

  const [delay, setDelay] = useState(300);
  useEffect(() => {
    if (host) setDelay(cssMs(host, "--delay-bubble", 300));
  }, [host]);
  const restTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const enter = (key: string) => {
    setHoverKeys([key]);
    if (restTimer.current) clearTimeout(restTimer.current);
    restTimer.current = setTimeout(() => setRested(key), delay);
  };
  const leave = (key: string) => {
    if (restTimer.current) clearTimeout(restTimer.current);
    setRested((r) => (r === key ? null : r));
    setHoverKeys([]);
  };

  // Edits.
  const menuEdit = (label: string, send: () => Promise<{ result: unknown; undo: { id: number } | null }>) => {
    const at = place();
    runner.run(at, label, send).catch((failure) => {
      if (sameBook(at)) store().showToast(errorText(failure));
    });
  };
  const session = () => snapshot.registry.session;
  const freshChapter = () => api.foreshadowChapterRegistry(bookPath, chapterId);

  const acceptCurrent = (anchorId: number) => menuEdit(LABELS.accept, () => api.foreshadowAcceptCurrent(bookPath, session(), anchorId));
  const unlink = (row: RegistrySelection) => menuEdit(LABELS.unlink, () => api.foreshadowRemove(bookPath, session(), [row], "links"));
  const deleteClue = (clueId: number) => menuEdit(LABELS.deleteClue, () => api.foreshadowRemove(bookPath, session(), [{ clueId, revealId: null }], "clues"));
  const unbind = (note: RevealNote) =>
    menuEdit(LABELS.unbind, async () => {
      const fresh = await freshChapter();
      checkReveal(fresh, note.record.story.id, note.record.anchorId);
      return api.foreshadowBindReveal(bookPath, fresh.session, note.record.story.id, { none: true });
    });
  const deleteReveal = (note: RevealNote) =>
    menuEdit(LABELS.deleteReveal, async () => {
      const fresh = await freshChapter();
      checkReveal(fresh, note.record.story.id, note.record.anchorId);
      return api.foreshadowRemoveReveal(bookPath, fresh.session, note.record.story.id);
    });

  /** The edit dialog's answer as its edit; failures stay in the dialog. */
  const answerEdit = async (note: Placed, revealId: number | null, answer: EditAnswer) => {
    const at = place();
    if (note.kind === "reveal") {
      if (answer.kind !== "rename") throw PICK_CLUE_FIRST;
      await runner.run(at, LABELS.rename, async () => {
        const fresh = await freshChapter();
        checkReveal(fresh, note.record.story.id, note.record.anchorId);
        return api.foreshadowRenameReveal(bookPath, fresh.session, answer.revealId, answer.title);
      });
      return;
    }
    const row: RegistrySelection = { clueId: note.clueId, revealId };
    if (answer.kind === "rename") {
      await runner.run(at, LABELS.rename, async () => {
        const fresh = await freshChapter();
        checkClue(fresh, row);
        return api.foreshadowRenameReveal(bookPath, fresh.session, answer.revealId, answer.title);
      });
    } else if ("title" in answer.target) {
      const title = answer.target.title;
      await runner.run(at, LABELS.newReveal, async () => {
        const fresh = await freshChapter();
        checkClue(fresh, row);
        return api.foreshadowAssign(bookPath, fresh.session, [{ clueId: note.clueId, revealId: null }], { title });
      });
    } else {
      const revealId = answer.target.revealId;
      await runner.run(at, LABELS.existingReveal, async () => {
        const fresh = await api.foreshadowRegistry(bookPath);
        checkClue(fresh, row);
        checkChoice(fresh, note.clueId, revealId, numbering);
        return api.foreshadowAssign(bookPath, fresh.session, [row], { revealId });
      });
    }
  };

  const openEdit = (note: Placed) => {
    if (busy) return;
    const registry = snapshot.registry;
    const anchorOf = (id: number | null) => (id === null ? null : (registry.anchors.find((a) => a.id === id) ?? null));
    if (note.kind === "reveal") {
      const story = note.record.story;
      const sources = note.record.clues.map((c) => anchorOf(c.anchorId)).filter((a): a is AnchorView => a !== null);
      setEditing({ note, revealId: story.id, subject: { kind: "reveal", reveal: { story, source: anchorOf(story.anchorId) }, sources } });
      return;
    }
    const main = mainReveal(note.reveals);
    const group = registry.clues.find((c) => c.id === note.clueId);
    const passages = (group?.anchorIds ?? [note.record.anchorId]).map(anchorOf).filter((a): a is AnchorView => a !== null);
    setEditing({
      note,
      revealId: main?.story.id ?? null,
      subject: {
        kind: "clue",
        clue: { id: note.clueId, passages },
        ...(main ? { reveal: { story: main.story, source: anchorOf(main.story.anchorId) } } : {}),
        fromRegistry: false,
      },
    });
  };

  // Drops.
  const accepts = (e: DragEvent, note: ClueNote): boolean => {
    const kept = drag.current;
    if (!kept || busy || dropDialog || editing) return false;
    const types = Array.from(e.dataTransfer?.types ?? []);
    if (kept.kind === "note") return kept.clueId !== note.clueId && (types.length === 0 || types.includes(NOTE_TYPE));
    return types.length === 0 || types.includes(SELECTION_TYPE);
  };
  const over = (e: DragEvent, note: ClueNote) => {
    if (!accepts(e, note)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = drag.current?.kind === "text" ? "copy" : "move";
    if (mergeTarget !== note.key) setMergeTarget(note.key);
  };
  const drop = (e: DragEvent, note: ClueNote) => {
    const kept = drag.current;
    if (!kept || !accepts(e, note)) return;
    e.preventDefault();
    let carried = "";
    try {
      carried = e.dataTransfer?.getData(kept.kind === "text" ? SELECTION_TYPE : NOTE_TYPE) ?? "";
    } catch {
      carried = "";
    }
    const expected = kept.kind === "text" ? kept.token : String(kept.clueId);
    if (carried !== "" && carried !== expected) return;
    drag.current = null;
    setDragging(false);
    setMergeTarget(null);
    setDropError(null);
    if (kept.kind === "note") {
      setDropDialog({ kind: "merge", target: note, source: kept.clueId, choices: [], selection: null });
      return;
    }
    const now = editor.current?.text();
    if (now === undefined || now !== kept.selection.text) {
      store().showToast(TEXT_MOVED);
      return;
    }
    const found = classifySelection(shown.clues, { start: kept.selection.start, end: kept.selection.end });
    if (found.kind === "fresh") setDropDialog({ kind: "add", target: note, selection: kept.selection });
    else if (found.kind === "existing") {
      if (found.record.clueId === note.clueId) store().showToast(ALREADY_IN_CLUE);
      else setDropDialog({ kind: "merge", target: note, source: found.record.clueId, choices: [], selection: kept.selection });
    } else {
      const choices = found.records.filter((r) => r.clueId !== note.clueId);
      if (choices.length === 0) store().showToast(ALREADY_IN_CLUE);
      else setDropDialog({ kind: "merge", target: note, source: choices.length === 1 ? choices[0].clueId : null, choices, selection: kept.selection });
    }
  };
  const confirmDrop = async () => {
    const d = dropDialog;
    if (!d || (d.kind === "merge" && d.source === null)) return;
    setDropRunning(true);
    setDropError(null);
    const at = place();
    const target = d.target;
    try {
      if (d.kind === "merge" && d.selection === null) {
        const source = d.source!;
        await runner.run(at, LABELS.merge, () => api.foreshadowMergeClues(bookPath, session(), source, target.clueId));
      } else {
        const selection = d.selection!;
        const intent: DropIntent = d.kind === "add" ? { kind: "add" } : { kind: "merge", sourceClueId: d.source! };
        await runner.run(at, d.kind === "add" ? LABELS.add : LABELS.merge, async () => {
          const [chapter, registry] = await Promise.all([api.getChapter(bookPath, chapterId), freshChapter()]);
          const edit = checkDrop(
            { content: chapter.content, registry },
            chapterId,
            numbering,
            cleared(),
            { clueId: target.clueId, anchorId: target.record.anchorId },
            selection,
            intent,
          );
          return edit.kind === "add"
            ? api.foreshadowAddCluePassage(bookPath, edit.session, target.clueId, edit.passage)
            : api.foreshadowMergeClues(bookPath, edit.session, edit.sourceClueId, target.clueId);
        });
      }
      setDropDialog(null);
    } catch (failure) {
      setDropError(errorText(failure));
    } finally {
      setDropRunning(false);
    }
  };

  if (!host) return null;
  const clueRecordOf = (clueId: number) => shown.clues.find((r) => r.clueId === clueId);
  const quoteOfClue = (clueId: number) => clueRecordOf(clueId)?.quote ?? "";
  const numberOf = (id: number | null) => (id === null ? undefined : numbering.get(id));

  const open = (note: Placed) => !dragging && mergeTarget !== note.key && (rested === note.key || menu?.key === note.key || focused === note.key);

  const noteMenu = (note: Placed, row: RegistrySelection | null, e: { clientX: number; clientY: number; preventDefault: () => void }) => {
    e.preventDefault();
    if (busy) return;
    const rect = host.getBoundingClientRect();
    setMenu({ key: note.key, row, x: e.clientX - rect.left + host.scrollLeft, y: e.clientY - rect.top + host.scrollTop });
  };
  const closeMenu = () => {
    const key = menu?.key;
    setMenu(null);
    if (key) lane.current?.querySelector<HTMLElement>(`[data-note-key="${key}"] .fs-note-title`)?.focus();
  };

  const renderClue = (note: Placed<ClueNote>) => {
    const clue = snapshot.registry.clues.find((c) => c.id === note.clueId);
    const date = clue?.date ?? { chapterId: null, ordinal: null, source: null };
    const hasDate = date.chapterId !== null || date.ordinal !== null;
    const finding = dueFinding(date, numbering, chapterId);
    const status = clueStatus(note.reveals, finding, hasDate, dueChapterDeleted(date, numbering), unit);
    const main = mainReveal(note.reveals);
    const row: RegistrySelection = { clueId: note.clueId, revealId: main?.story.id ?? null };
    const changed = note.passages.some((p) => p.changed);
    const where = revealPlace(main, numbering, unit);
    const body = (due: { summary: string; buttons: ReactNode; dueDeleted: boolean } | null) => (
      <>
        <div className="fs-note-face">
          <div className="fs-note-head">
            <span className="fs-note-kind">伏笔</span>
            <span className={`fs-note-status${status.warn || due?.dueDeleted ? " is-warn" : ""}`}>{status.text}</span>
          </div>
          <button type="button" className="fs-note-title" disabled={busy} onClick={() => openEdit(note)} title={main ? "编辑伏笔揭示" : "安排揭示"}>
            {main?.story.title ?? "暂无对应揭示"}
          </button>
          <div className="fs-note-meta">
            {due ? <span>{due.summary}</span> : where && <span title={where.title}>{where.text}</span>}
            {changed && <span className="fs-changed">原文已改动</span>}
          </div>
          {status.check && (
            <div className="fs-note-check">
              {status.check}
              <button
                type="button"
                disabled={busy}
                onClick={() =>
                  void openPage({ view: "tools", tool: "foreshadow", focus: { chapterId, clueId: note.clueId, sceneId: main?.story.id, mode: "pending" } })
                }
              >
                去核对
              </button>
            </div>
          )}
        </div>
        {open(note) && (
          <div className="fs-note-detail">
            {changed && (
              <div className="fs-detail-changed">
                原文已改动
                <button type="button" disabled={busy} onClick={() => acceptCurrent(note.passages.find((p) => p.changed)!.anchorId)}>
                  用现在的文字
                </button>
              </div>
            )}
            {note.reveals.map((entry) => (
              <div key={entry.story.id} className="fs-detail-reveal">
                <div className="fs-detail-quote">{entry.source ? `“${entry.source.quote}”` : entry.state === null ? "还没写到" : entry.story.title}</div>
                <div className="fs-detail-buttons">
                  {entry.source && (
                    <button
                      type="button"
                      disabled={busy}
                      onClick={() =>
                        props.locate({
                          chapterId: entry.chapterId!,
                          start: entry.source!.start,
                          end: entry.source!.end,
                          quote: entry.source!.quote,
                          live: true,
                        })
                      }
                    >
                      定位原文
                    </button>
                  )}
                  <button
                    type="button"
                    onClick={() =>
                      void openPage({
                        view: "tools",
                        tool: "foreshadow",
                        focus: { chapterId, clueId: note.clueId, sceneId: entry.story.id, mode: entry.source ? "fulfilled" : "pending" },
                      })
                    }
                  >
                    查看伏笔库
                  </button>
                </div>
              </div>
            ))}
            {note.reveals.length === 0 && (
              <button type="button" disabled={busy} onClick={() => openEdit(note)}>
                安排揭示
              </button>
            )}
            {due?.buttons}
          </div>
        )}
      </>
    );
    return (
      <div
        key={note.key}
        data-note-key={note.key}
        className={`fs-note is-clue${hot.has(note.key) ? " is-hot" : ""}${mergeTarget === note.key ? " is-merge-target" : ""}${open(note) ? " is-open" : ""}`}
        style={{ top: note.top }}
        role="group"
        aria-label={`伏笔：${note.record.quote}`}
        title={note.passages.length > 1 ? `含 ${note.passages.length} 处原文` : undefined}
        draggable={!busy}
        onDragStart={(e) => {
          if (busy) return;
          drag.current = { kind: "note", clueId: note.clueId };
          setDragging(true);
          try {
            e.dataTransfer.setData(NOTE_TYPE, String(note.clueId));
            e.dataTransfer.effectAllowed = "move";
          } catch {
            // As for text drags.
          }
        }}
        onDragOver={(e) => over(e, note)}
        onDragEnter={(e) => over(e, note)}
        onDragLeave={() => setMergeTarget((k) => (k === note.key ? null : k))}
        onDrop={(e) => drop(e, note)}
        onMouseEnter={() => enter(note.key)}
        onMouseLeave={() => leave(note.key)}
        onFocus={() => setFocused(note.key)}
        onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setFocused(null)}
        onContextMenu={(e) => noteMenu(note, row, e)}
        onKeyDown={(e) => {
          if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
            const r = e.currentTarget.getBoundingClientRect();
            noteMenu(note, row, { clientX: r.left + 12, clientY: r.top + 24, preventDefault: () => e.preventDefault() });
          }
        }}
      >
        {status.reminder ? (
          <ClueDueControl
            clueId={note.clueId}
            bookPath={bookPath}
            chapterId={chapterId}
            numbering={numbering}
            date={date}
            finding={finding}
            revealTitles={note.reveals.map((r) => r.story.title)}
            unit={unit}
            disabled={busy}
          >
            {(due) => body(due)}
          </ClueDueControl>
        ) : (
          body(null)
        )}
      </div>
    );
  };

  const renderReveal = (note: Placed<RevealNote>) => {
    const r = note.record;
    const chapters = revealClueChapters(r, numbering, unit);
    return (
      <div
        key={note.key}
        data-note-key={note.key}
        className={`fs-note is-reveal${hot.has(note.key) ? " is-hot" : ""}${open(note) ? " is-open" : ""}`}
        style={{ top: note.top }}
        role="group"
        aria-label={`揭示：${r.story.title}`}
        onMouseEnter={() => enter(note.key)}
        onMouseLeave={() => leave(note.key)}
        onFocus={() => setFocused(note.key)}
        onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setFocused(null)}
        onContextMenu={(e) => noteMenu(note, null, e)}
        onKeyDown={(e) => {
          if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
            const rect = e.currentTarget.getBoundingClientRect();
            noteMenu(note, null, { clientX: rect.left + 12, clientY: rect.top + 24, preventDefault: () => e.preventDefault() });
          }
        }}
      >
        <div className="fs-note-face">
          <div className="fs-note-head">
            <span className="fs-note-kind">揭示</span>
            <span className="fs-note-status">{r.clues.length ? `呼应 ${r.clues.length} 处` : "暂无伏笔"}</span>
          </div>
          <button type="button" className="fs-note-title" disabled={busy} title="修改揭示标题" onClick={() => openEdit(note)}>
            {r.story.title}
          </button>
          <div className="fs-note-meta">
            {chapters && <span>{chapters}</span>}
            {r.changed && <span className="fs-changed">原文已改动</span>}
          </div>
        </div>
        {open(note) && (
          <div className="fs-note-detail">
            {r.changed && (
              <div className="fs-detail-changed">
                原文已改动
                <button type="button" disabled={busy} onClick={() => acceptCurrent(r.anchorId)}>
                  用现在的文字
                </button>
              </div>
            )}
            {r.clues.length === 1 ? (
              <div className="fs-detail-quote">“{r.clues[0].quote}”</div>
            ) : (
              <ul className="fs-detail-list">
                {r.clues.map((c) => (
                  <li key={c.anchorId}>
                    <button type="button" onClick={() => props.locate({ chapterId: c.chapterId, start: c.start, end: c.end, quote: c.quote, live: true })}>
                      第 {numberOf(c.chapterId)?.number ?? "?"} {unit} “{c.quote}”
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <div className="fs-detail-buttons">
              {r.clues.length === 1 && (
                <button
                  type="button"
                  onClick={() =>
                    props.locate({ chapterId: r.clues[0].chapterId, start: r.clues[0].start, end: r.clues[0].end, quote: r.clues[0].quote, live: true })
                  }
                >
                  定位原文
                </button>
              )}
              <button
                type="button"
                onClick={() => void openPage({ view: "tools", tool: "foreshadow", focus: { chapterId, sceneId: r.story.id, mode: "fulfilled" } })}
              >
                查看伏笔库
              </button>
            </div>
          </div>
        )}
      </div>
    );
  };

  const menuNote = menu ? layout.notes.find((n) => n.key === menu.key) : undefined;
  const menuItems: { label: string; danger?: boolean; run: () => void }[] = [];
  if (menuNote) {
    if (menuNote.kind === "reveal") {
      if (menuNote.record.changed) menuItems.push({ label: "用现在的文字", run: () => acceptCurrent(menuNote.record.anchorId) });
      menuItems.push({ label: "取消揭示原文", run: () => unbind(menuNote) });
      menuItems.push({ label: "删除此揭示", danger: true, run: () => deleteReveal(menuNote) });
    } else {
      const changedPassage = menuNote.passages.find((p) => p.changed);
      if (changedPassage) menuItems.push({ label: "用现在的文字", run: () => acceptCurrent(changedPassage.anchorId) });
      const row = menu!.row;
      if (row?.revealId != null) menuItems.push({ label: "解除这条对应", run: () => unlink(row) });
      menuItems.push({ label: "删除此伏笔", danger: true, run: () => deleteClue(menuNote.clueId) });
    }
  }

  const drawn = cutUnderHighlight(layout.segments, hot);
  const missing = shown.deleted + shown.unlocated > 0;
  const editingNote = editing?.note;

  return createPortal(
    <div className="fs-layer" style={{ top: layout.areaTop, height: layout.height }}>
      <svg className="fs-underlines" style={{ left: layout.areaLeft, width: layout.areaWidth }} height={Math.max(layout.height, 1)} aria-hidden="true">
        {drawn.map((s, i) => (
          <line key={i} className={`fs-line is-${s.kind}${hot.has(s.key) ? " is-hot" : ""}`} x1={s.left} x2={s.right} y1={s.y} y2={s.y} />
        ))}
        {layout.notes
          .filter((n) => n.connector)
          .map((n) => (
            <line
              key={`c:${n.key}`}
              className={`fs-connector${hot.has(n.key) ? " is-hot" : ""}`}
              x1={layout.areaWidth}
              x2={layout.areaWidth + 12}
              y1={n.y}
              y2={n.top + 15}
            />
          ))}
      </svg>
      <div ref={lane} className={`fs-lane${busy ? " is-busy" : ""}`} aria-label="伏笔与揭示" role="region" aria-busy={busy}>
        {layout.notes.map((n) => (n.kind === "clue" ? renderClue(n as Placed<ClueNote>) : renderReveal(n as Placed<RevealNote>)))}
        {missing && (
          <div className="fs-missing" style={{ top: layout.missingTop }}>
            {shown.deleted > 0 && <div>{shown.deleted} 处原文已删除</div>}
            {shown.unlocated > 0 && <div>{shown.unlocated} 处原文已改动，需确认位置</div>}
            <button type="button" onClick={() => void openPage({ view: "tools", tool: "foreshadow", focus: { chapterId, mode: "pending" } })}>
              去伏笔页核对
            </button>
          </div>
        )}
      </div>
      {menu && menuNote && <div className="fs-menu-shade" onMouseDown={closeMenu} onContextMenu={(e) => (e.preventDefault(), closeMenu())} />}
      {menu && menuNote && (
        <div
          className="fs-menu"
          role="menu"
          aria-label={menuNote.kind === "reveal" ? "揭示边注操作" : "伏笔边注操作"}
          title={menuNote.kind === "clue" && menuNote.passages.length > 1 ? `含 ${menuNote.passages.length} 处原文` : undefined}
          style={{ left: Math.min(menu.x, host.scrollWidth - 160), top: menu.y - layout.areaTop }}
          onKeyDown={(e) => e.key === "Escape" && closeMenu()}
        >
          {menuItems.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              className={item.danger ? "is-danger" : undefined}
              autoFocus={item === menuItems[0]}
              onClick={() => {
                closeMenu();
                item.run();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
      {editing && editingNote && (
        <ForeshadowEditDialog
          bookPath={bookPath}
          chapters={numbering}
          volumes={[]}
          unit={unit}
          busy={busy}
          subject={editing.subject}
          onSave={(answer) => answerEdit(editingNote, editing.revealId, answer)}
          onClose={() => setEditing(null)}
        />
      )}
      {dropDialog && (
        <div className="fs-drop-shade">
          <div className="fs-drop-dialog" role="dialog" aria-label={dropDialog.kind === "add" ? "加入伏笔原文" : "合并伏笔"} aria-modal="true">
            <h3>{dropDialog.kind === "add" ? "加入伏笔原文" : "合并伏笔"}</h3>
            <p>{dropDialog.kind === "add" ? "这段原文将加入伏笔，共用它已有的揭示。" : "两处正文位置都会保留，并共用已有的揭示。"}</p>
            {dropDialog.kind === "merge" && dropDialog.choices.length > 1 ? (
              <fieldset>
                <legend>选区涉及多条伏笔，请选择要合并的一条</legend>
                {dropDialog.choices.map((c) => {
                  const titles = c.reveals.map((r) => r.story.title).join("、") || "暂无对应揭示";
                  return (
                    <label key={c.clueId}>
                      <input
                        type="radio"
                        name="fs-merge-source"
                        checked={dropDialog.source === c.clueId}
                        onChange={() => setDropDialog({ ...dropDialog, source: c.clueId })}
                      />
                      {titles} “{c.quote}”
                    </label>
                  );
                })}
              </fieldset>
            ) : (
              <blockquote className="fs-drop-source">
                “
                {dropDialog.kind === "add"
                  ? dropDialog.selection.text.slice(dropDialog.selection.start, dropDialog.selection.end)
                  : quoteOfClue(dropDialog.source!)}
                ”
              </blockquote>
            )}
            <blockquote className="fs-drop-target">“{dropDialog.target.record.quote}”</blockquote>
            {dropError && <p role="alert">{dropError}</p>}
            <div className="fs-drop-buttons">
              <button type="button" onClick={() => setDropDialog(null)}>
                取消
              </button>
              <button type="button" disabled={dropRunning || (dropDialog.kind === "merge" && dropDialog.source === null)} onClick={() => void confirmDrop()}>
                {dropRunning ? "正在保存…" : dropDialog.kind === "add" ? "确认加入" : "确认合并"}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>,
    host,
  );
}
