import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import { keyMatches } from "../../../shell/keys";
import { isModuleOn, useAppStore } from "../../../store/appStore";
import { fileSelection } from "../inspiration/fileSelection";
import { NO_OVERRIDES, resolveShortcuts, type Overrides } from "../../settings/shortcuts";
import type { ChapterSession } from "../chapterSession";
import type { ChapterEditorHandle } from "../editor/ChapterEditor";
import { editorSelection } from "./editorTracking";
import { useForeshadowMarks, writeForeshadowMarks } from "./foreshadowMarks";
import { locatePassage, type LocateTarget } from "./locate";
import { MarkRevealDialog } from "./MarkRevealDialog";
import { ALREADY_REGISTERED, markSelection, placeOf, registerSelection, type RegisterPlace } from "./registerFlow";
import { useRestingText } from "./useRestingText";
import { BookNumbering } from "./bookNumbering";
import { isRegisteredCluePassage, type ChapterNumbering, type TextSelection } from "./tracking";
import "./foreshadow.css";
// Styles the status line's switches too, before the margin's code is there.
import "./margin.css";

// The margin is drawn once the book's registry has come, after the start: its code is loaded then.
const ForeshadowMargin = lazy(() => import("./ForeshadowMargin").then((m) => ({ default: m.ForeshadowMargin })));

/** Whether any anchor of the chapter carries a clue or a reveal. */
const hasMarks = (registry: RegistryView, chapterId: number) => registry.anchors.some((a) => a.chapterId === chapterId && (a.clue || a.reveal));

const store = () => useAppStore.getState();

export const SNAPSHOT_FAILED = "本章伏笔读取失败";
const RETRY_MS = 500;

interface Snapshot {
  chapterId: number;
  saved: string;
  registry: RegistryView;
}

/**
 * The open chapter's registry, read again whenever the chapter, the book,
 * its stored text or the foreshadow registry changed. A failed read is
 * tried once more; after that the earlier snapshot of the same request stays.
 */
function useChapterSnapshot(session: ChapterSession, chapterId: number | null, savedRevision: number, on: boolean) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const bookRevision = useAppStore((s) => s.bookRevision);
  const version = useAppStore((s) => s.foreshadowVersion);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  // Whether a snapshot stands to be cleared: none at the mount, so that clears nothing and renders nothing.
  const held = useRef(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (!on || chapterId === null || !bookPath) {
      if (held.current) setSnapshot(null);
      held.current = false;
      session.setForeshadowSnapshot(null);
      return;
    }
    const saved = session.savedContent();
    if (!saved || saved.chapterId !== chapterId) return;
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const current = () => !gone && store().book?.path === bookPath && store().bookRevision === bookRevision && store().view === "write";
    const read = (tries: number) => {
      api.foreshadowChapterRegistry(bookPath, chapterId).then(
        (registry) => {
          if (!current()) return;
          const next = { chapterId, saved: saved.content, registry };
          held.current = true;
          setSnapshot(next);
          setFailure(null);
          session.setForeshadowSnapshot(next);
        },
        (error) => {
          if (!current()) return;
          if (tries === 0) timer = setTimeout(() => read(1), RETRY_MS);
          else setFailure(errorText(error));
        },
      );
    };
    read(0);
    return () => {
      gone = true;
      if (timer !== null) clearTimeout(timer);
    };
  }, [session, chapterId, savedRevision, on, bookPath, bookRevision, version, attempt]);
  const reload = useCallback(() => setAttempt((n) => n + 1), []);
  return { snapshot: snapshot && snapshot.chapterId === chapterId ? snapshot : null, failure, reload };
}

export interface ForeshadowEditingProps {
  session: ChapterSession;
  editor: RefObject<ChapterEditorHandle | null>;
  chapterId: number | null;
  epoch: number;
  savedRevision: number;
  volumes: CatalogueVolume[];
}

/**
 * Registering passages from the chapter editor: the selection bubble, the
 * `registerForeshadow` shortcut and the "记为揭示" dialog, on the chapter's
 * registry snapshot. Everything is there only while the module is on.
 */
export function useForeshadowEditing({ session, editor, chapterId, epoch, savedRevision, volumes }: ForeshadowEditingProps) {
  const on = useAppStore((s) => isModuleOn(s.prefs, "foreshadow"));
  const inspirationOn = useAppStore((s) => isModuleOn(s.prefs, "inspiration"));
  const hasBook = useAppStore((s) => !!s.book);
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const { snapshot, failure, reload } = useChapterSnapshot(session, chapterId, savedRevision, on);
  const numbering = useMemo<ChapterNumbering>(() => new BookNumbering(volumes), [volumes]);
  const [marking, setMarking] = useState<{ place: RegisterPlace; selection: TextSelection } | null>(null);

  const registered = useCallback(
    (selection: TextSelection) => !!snapshot && isRegisteredCluePassage(snapshot.registry, snapshot.chapterId, snapshot.saved, selection),
    [snapshot],
  );
  const register = useCallback(
    (selection: TextSelection) => {
      if (chapterId === null) return;
      const place = placeOf(chapterId, session.openChapterId);
      if (place) void registerSelection(place, selection, session.undoMarker());
    },
    [chapterId, session],
  );
  const canMark = on && hasBook && numbering.size > 0;
  const mark = useCallback(
    (selection: TextSelection) => {
      if (chapterId === null) return;
      const place = placeOf(chapterId, session.openChapterId);
      if (place) setMarking({ place, selection });
    },
    [chapterId, session],
  );

  const onKeyDown = useCallback(
    (event: KeyboardEvent): boolean => {
      if (!on || chapterId === null) return false;
      const binding = resolveShortcuts((store().prefs?.shortcuts ?? NO_OVERRIDES) as Overrides).registerForeshadow;
      if (!binding || !keyMatches(event, binding)) return false;
      const view = editor.current?.view?.();
      const selection = view ? editorSelection(view) : null;
      if (!selection) return false;
      if (event.repeat) return true;
      if (registered(selection)) store().showToast(ALREADY_REGISTERED);
      else register(selection);
      return true;
    },
    [on, chapterId, editor, registered, register],
  );

  const bubble =
    (on || inspirationOn) && chapterId !== null ? (
      <SelectionBubble
        key={`${chapterId}:${epoch}`}
        editor={editor}
        canRegister={(s) => on && !registered(s)}
        onRegister={register}
        onMark={canMark ? mark : null}
        onFile={inspirationOn ? (s) => void fileSelection(s.text.slice(s.start, s.end)) : null}
      />
    ) : null;

  const dialog = marking ? (
    <MarkRevealDialog
      place={marking.place}
      selection={marking.selection}
      numbering={numbering}
      onConfirm={(choice) => markSelection(marking.place, marking.selection, choice, session.undoMarker())}
      editorOpen={() => session.openChapterId() === marking.place.chapterId && !!editor.current}
      onClose={() => setMarking(null)}
    />
  ) : null;

  const status: ReactNode =
    on && failure !== null ? (
      <span className="write-foreshadow-failed" title={failure}>
        {SNAPSHOT_FAILED}
        <button type="button" onClick={reload}>
          重新读取
        </button>
      </span>
    ) : null;

  // A new chapter or editor view makes a locate that was started before it void.
  const generation = useRef(0);
  useEffect(() => {
    generation.current += 1;
  }, [chapterId, epoch]);
  const locate = useCallback(
    (target: LocateTarget, found?: () => void) =>
      locatePassage(
        {
          openChapterId: session.openChapterId,
          editorText: session.openText,
          generation: () => generation.current,
          open: (id, span) => session.open(id, { chapterId: id, start: span.start, end: span.end }),
          reloadSnapshot: reload,
        },
        target,
        found,
      ),
    [session, reload],
  );

  const marks = useForeshadowMarks();
  const marked = !!snapshot && chapterId !== null && hasMarks(snapshot.registry, chapterId);
  const margin =
    on && marks === "on" && snapshot && marked && chapterId !== null && bookPath ? (
      <LiveMargin
        key={`${chapterId}:${epoch}`}
        session={session}
        editor={editor}
        bookPath={bookPath}
        chapterId={chapterId}
        numbering={numbering}
        snapshot={snapshot}
        locate={locate}
      />
    ) : null;
  const marksSwitch: ReactNode =
    on && chapterId !== null ? (
      <label className="write-foreshadow-switch" title={`显示或隐藏正文伏笔标线与右侧边注${snapshot && !marked ? "（本章暂无伏笔）" : ""}`}>
        伏笔 <input type="checkbox" checked={marks === "on"} onChange={(e) => writeForeshadowMarks(e.target.checked ? "on" : "off")} />
      </label>
    ) : null;

  // Whether the page may keep the notes' lane free: with the notes on, a chapter's first note
  // stands in room the text already left, and the text does not move for it.
  const laneOn = on && marks === "on" && chapterId !== null;
  // The notes are on and the chapter is known to have none yet.
  const noteless = laneOn && !!snapshot && !marked;
  return { onKeyDown, bubble, dialog, status, snapshot, locate, margin, marksSwitch, marginShown: margin !== null, laneOn, noteless };
}

const BUBBLE_GAP = 46;
const EDGE = 8;

/** Above a selection in the editor: "登记伏笔", "记为揭示" and "存为灵感". Hidden while an input method composes. */
function SelectionBubble({
  editor,
  canRegister,
  onRegister,
  onMark,
  onFile,
}: {
  editor: RefObject<ChapterEditorHandle | null>;
  canRegister: (selection: TextSelection) => boolean;
  onRegister: (selection: TextSelection) => void;
  onMark: ((selection: TextSelection) => void) | null;
  onFile: ((selection: TextSelection) => void) | null;
}) {
  const [shown, setShown] = useState<{ selection: TextSelection; top: number; left: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const composing = useRef(false);

  useEffect(() => {
    const view = editor.current?.view?.();
    if (!view) return;
    const dom = view.dom;
    // Every keystroke moves the selection; with no bubble shown, the page is left alone.
    let showing = false;
    const follow = () => {
      const selection = !composing.current ? editorSelection(view) : null;
      if (!selection) {
        if (showing) setShown(null);
        showing = false;
        return;
      }
      showing = true;
      let rect: { top: number; left: number };
      try {
        const start = view.coordsAtPos(view.state.selection.from);
        rect = { top: start.top, left: start.left };
      } catch {
        rect = { top: dom.getBoundingClientRect().top, left: dom.getBoundingClientRect().left };
      }
      setShown({ selection, top: rect.top - BUBBLE_GAP, left: rect.left });
    };
    const compose = (e: Event) => {
      composing.current = e.type === "compositionstart";
      follow();
    };
    const doc = dom.ownerDocument;
    doc.addEventListener("selectionchange", follow);
    dom.addEventListener("compositionstart", compose);
    dom.addEventListener("compositionend", compose);
    dom.addEventListener("focus", follow);
    dom.addEventListener("blur", follow);
    window.addEventListener("resize", follow);
    return () => {
      doc.removeEventListener("selectionchange", follow);
      dom.removeEventListener("compositionstart", compose);
      dom.removeEventListener("compositionend", compose);
      dom.removeEventListener("focus", follow);
      dom.removeEventListener("blur", follow);
      window.removeEventListener("resize", follow);
    };
  }, [editor]);

  // Kept inside the window once its own size is known.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !shown) return;
    const width = el.offsetWidth;
    const height = el.offsetHeight;
    const left = Math.max(EDGE, Math.min(shown.left, window.innerWidth - width - EDGE));
    const top = Math.max(EDGE, Math.min(shown.top, window.innerHeight - height - EDGE));
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
  }, [shown]);

  if (!shown) return null;
  const { selection } = shown;
  const registerShown = canRegister(selection);
  const fileShown = !!onFile && selection.text.slice(selection.start, selection.end).trim() !== "";
  const actions: [string, (selection: TextSelection) => void][] = [];
  if (registerShown) actions.push(["登记伏笔", onRegister]);
  if (onMark) actions.push(["记为揭示", onMark]);
  if (fileShown) actions.push(["存为灵感", onFile]);
  if (actions.length === 0) return null;
  // The buttons keep the editor's focus and selection.
  const keep = (e: React.MouseEvent) => e.preventDefault();
  return (
    <div ref={box} className="foreshadow-bubble" role="toolbar" aria-label="选中文字" style={{ top: shown.top, left: shown.left }}>
      {actions.map(([label, run]) => (
        <button
          key={label}
          type="button"
          onMouseDown={keep}
          onClick={() => {
            setShown(null);
            run(selection);
          }}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

/** The margin on the editor's live text, followed once typing rests, without the page rendering again. */
function LiveMargin({
  session,
  editor,
  bookPath,
  chapterId,
  numbering,
  snapshot,
  locate,
}: {
  session: ChapterSession;
  editor: RefObject<ChapterEditorHandle | null>;
  bookPath: string;
  chapterId: number;
  numbering: ChapterNumbering;
  snapshot: Snapshot;
  locate: (target: LocateTarget) => void;
}) {
  const text = useRestingText(session, snapshot);
  // The editor's view exists once it has mounted; a few short waits at most.
  const [tries, setTries] = useState(0);
  useEffect(() => {
    if (editor.current?.view?.() || tries >= 20) return;
    const t = setTimeout(() => setTries((n) => n + 1), 50);
    return () => clearTimeout(t);
  }, [editor, tries]);
  return (
    <Suspense fallback={null}>
      <ForeshadowMargin
        editor={editor}
        bookPath={bookPath}
        chapterId={chapterId}
        numbering={numbering}
        snapshot={snapshot}
        text={text}
        cleared={session.clearedList}
        openChapterId={session.openChapterId}
        undoMarker={session.undoMarker}
        locate={(target) => locate(target)}
        unit="章"
      />
    </Suspense>
  );
}
