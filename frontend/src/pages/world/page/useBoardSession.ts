import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { api } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import {
  worldApi,
  worldCardApi,
  type CardEditAnswer,
  type CardEditRequest,
  type WorldBoardState,
  type WorldDocument,
  type WorldEdit,
  routesOf,
  routesPending,
  withRoutes,
} from "../../../bridge/wireWorld";
import { chosenEra, emptyHistory, recordEntry, StepRefused, type History } from "../board";
import { type BoardHistoryEntry, type CardEntry, editNotice, isCardEntry, renamedElsewhere, replayEdit, replayNotice, replayed } from "../cardEdit";
import { movedUnderneath, replayStepEdit, stepEdit, stepEntry, steppedHistory, type Made } from "./boardEdits";
import { NOTICE_MS, readEra, store } from "./pageState";
import { StepQueue, type QueueView } from "./stepQueue";
import { useFlushOnLeave } from "./useFlushOnLeave";

/** State that a waiting step reads at its turn, kept in a ref beside React's copy. */
function useHeld<T>(initial: T | (() => T)) {
  const [value, setValue] = useState<T>(initial);
  const ref = useRef(value);
  const set = useCallback((next: T | ((now: T) => T)) => {
    ref.current = typeof next === "function" ? (next as (now: T) => T)(ref.current) : next;
    setValue(ref.current);
  }, []);
  return [value, set, ref] as const;
}

/**
 * Fills in the kept versions' routes of a board read without them, once its first frame is drawn. An answer
 * for another book or another revision than the one held is dropped, and the routes are asked again.
 */
function useVersionRoutes(
  bookPath: string,
  board: WorldBoardState | null,
  boardRef: { current: WorldBoardState | null },
  setBoard: (next: WorldBoardState) => void,
) {
  const asked = useRef<string | null>(null);
  const pending = routesPending(board?.world ?? null);
  const revision = board?.revision;
  useEffect(() => {
    if (!bookPath || !pending || revision === undefined) return;
    const key = `${bookPath}\n${revision}`;
    if (asked.current === key) return;
    asked.current = key;
    let current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      // Past the frame's paint: its parse does not hold back the first drawing.
      timer = setTimeout(() => {
        worldApi.readRoutes(bookPath).then(
          (answer) => {
            const held = boardRef.current;
            if (!current || !held?.world || held.revision !== answer.revision) return;
            const routes = new Map(answer.versions.map((v) => [v.id, v.routes]));
            setBoard({ ...held, world: withRoutes(held.world, routes) });
          },
          () => {},
        );
      }, 0);
    });
    return () => {
      current = false;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      // Asked again when the board comes back to this revision still waiting.
      if (asked.current === key) asked.current = null;
    };
  }, [bookPath, pending, revision, boardRef, setBoard]);
}

/** The board as read and saved: the held state, its history, and the saves under way in their order. */
export function useBoardSession(bookPath: string, eraKey: string, active: boolean) {
  const [board, setBoard, boardRef] = useHeld<WorldBoardState | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [reads, setReads] = useState(0);
  const [era, setEra, eraRef] = useHeld<string | null>(null);
  const [history, setHistory, historyRef] = useHeld<History<BoardHistoryEntry>>(emptyHistory);
  const [queueView, setQueueView] = useState<QueueView>({ saving: false, waiting: 0, failed: null });
  const [queue] = useState(() => new StepQueue(errorText, setQueueView));
  const { saving, failed } = queueView;
  const live = useRef(true);
  // Steps wait their turn while a save is out; only a held failure stops the author.
  const busy = failed !== null;
  const settled = !saving && !failed;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      queue.clear();
    };
  }, [queue]);

  const chooseEra = useCallback(
    (id: string | null) => {
      setEra(id);
      try {
        if (id) localStorage.setItem(eraKey, id);
      } catch {
        // A full or closed storage only loses the remembered era.
      }
      window.dispatchEvent(new Event("world-change"));
    },
    [eraKey, setEra],
  );

  // Reads the board; an answer for another book or an older read is dropped.
  // Sent in the commit, so the back end starts before the waiting text paints.
  useLayoutEffect(() => {
    if (!bookPath) return;
    let current = true;
    setLoadError(null);
    worldApi.readBoard(bookPath).then(
      (state) => {
        if (!current) return;
        setBoard(state);
        setEra(chosenEra(state.world, readEra(eraKey)));
      },
      (failure) => {
        if (current) setLoadError(errorText(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [bookPath, eraKey, reads, setBoard, setEra]);
  useVersionRoutes(bookPath, board, boardRef, setBoard);
  // Steps made on another book's board never go out over this one.
  useEffect(() => () => queue.clear(), [bookPath, queue]);

  const reread = useCallback(() => {
    queue.clear();
    setHistory(emptyHistory());
    setReads((n) => n + 1);
  }, [queue, setHistory]);

  // Coming back to the tab, or another window choosing an era, reads a board that changed meanwhile.
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current && settled && bookPath) {
      const held = boardRef.current;
      worldApi.read(bookPath).then(
        (state) => {
          if (!live.current || !held || boardRef.current !== held) return;
          if (state.revision !== held.revision || state.stamp !== held.stamp || state.draftStamp !== held.draftStamp) {
            setBoard(state);
            setHistory(emptyHistory());
            setEra(chosenEra(state.world, readEra(eraKey)));
          }
        },
        () => {},
      );
    }
    wasActive.current = active;
  }, [active, settled, bookPath, eraKey, boardRef, setBoard, setHistory, setEra]);
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === eraKey && settled) reread();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [eraKey, settled, reread]);

  // A notice goes to the toast alone; the status line keeps the tool's hint.
  const showNote = useCallback((text: string, undoable: boolean) => {
    if (undoable) {
      const id = store().showToast({ text, action: { label: "撤销", run: () => undoRef.current() } });
      setTimeout(() => store().hideToast(id), NOTICE_MS);
    } else {
      const id = store().showToast(text);
      setTimeout(() => store().hideToast(id), NOTICE_MS);
    }
  }, []);

  /** The sending of one edit; a failure holds the queue with retry and reload, keeping the page's document. */
  const send = useCallback(
    (held: WorldBoardState, edit: WorldEdit, done: (state: WorldBoardState) => void) => {
      const path = bookPath;
      return () =>
        worldApi.save(path, held, edit).then((state) => {
          if (!live.current || store().book?.path !== path) return;
          const before = boardRef.current;
          // Routes that came while the save was out stay: a kept version never changes.
          setBoard(state.world ? { ...state, world: withRoutes(state.world, routesOf(before?.world ?? null)) } : state);
          if (before && state.stamp !== before.stamp) store().cardSaved(path);
          done(state);
        });
    },
    [bookPath, boardRef, setBoard],
  );

  useFlushOnLeave(active, saving, failed);

  /** Queues a step; at its turn it is applied to a copy of the board then held and saved as one history entry. */
  const commit = useCallback(
    (step: (doc: WorldDocument | null, held: WorldBoardState) => Made, notice: string, done?: () => void) => {
      queue.push(() => {
        const held = boardRef.current;
        if (!held) {
          showNote("地图还没读好。", false);
          return null;
        }
        let made;
        try {
          made = step(held.world, held);
        } catch (failure) {
          showNote(failure instanceof StepRefused || failure instanceof Error ? failure.message : String(failure), false);
          return null;
        }
        const saved = stepEdit(held, made);
        const eraBefore = eraRef.current;
        return send(held, saved.edit, (state) => {
          const next = made.next !== undefined ? made.next : chosenEra(state.world, eraBefore ?? readEra(eraKey));
          const entry = stepEntry(held, made, saved, eraBefore, next);
          setHistory((h) => recordEntry(h, entry));
          chooseEra(chosenEra(state.world, next));
          showNote(notice, true);
          done?.();
        });
      });
    },
    [queue, boardRef, eraRef, eraKey, send, showNote, chooseEra, setHistory],
  );

  /** The sending of a card edit; its answer carries the board state, and it reports its own failure. */
  const sendCard = useCallback(
    (request: CardEditRequest, done: (answer: CardEditAnswer, before: WorldBoardState) => void, fail: (failure: unknown) => void) => {
      const path = bookPath;
      const before = boardRef.current;
      if (!before) {
        fail(new Error("地图还没读好。"));
        return null;
      }
      return () =>
        worldCardApi.edit(path, request).then(
          (answer) => {
            if (!live.current || store().book?.path !== path) return;
            setBoard(answer.state);
            if (answer.state.stamp !== before.stamp) store().cardSaved(path);
            done(answer, before);
          },
          (failure) => {
            if (live.current) fail(failure);
          },
        );
    },
    [bookPath, boardRef, setBoard],
  );
  const submitCard = useCallback(
    (request: CardEditRequest, startedName: string) =>
      new Promise<boolean>((resolve) => {
        queue.push(() =>
          sendCard(
            request,
            (answer, before) => {
              const entry: CardEntry = { kind: "card", card: request.expected, after: answer.card, undo: answer.undo, picks: request.picks };
              setHistory((h) => recordEntry(movedUnderneath(answer, before) ? emptyHistory<BoardHistoryEntry>() : h, entry));
              if (request.picks.length > 0) store().bumpTextVersion();
              showNote(editNotice(request.picks.length > 0), true);
              resolve(true);
            },
            (failure) => {
              const text = errorText(failure);
              api.getEntity(bookPath, request.expected.id).then(
                (now) => showNote(now.name !== startedName ? renamedElsewhere(now.name, request.name) : text, false),
                () => showNote(text, false),
              );
              resolve(false);
            },
          ),
        );
      }),
    [queue, sendCard, showNote, bookPath, setHistory],
  );

  const replayCard = useCallback(
    (entry: CardEntry, direction: "undo" | "redo") =>
      sendCard(
        replayEdit(entry, direction),
        (answer, before) => {
          const moved = replayed(entry, direction, answer);
          const reread = movedUnderneath(answer, before);
          setHistory((h) => (reread ? emptyHistory<BoardHistoryEntry>() : steppedHistory(h, moved, direction)));
          store().bumpTextVersion();
          showNote(replayNotice(direction, answer.skipped, reread), false);
        },
        (failure) => showNote(errorText(failure), false),
      ),
    [sendCard, showNote, setHistory],
  );

  /** Queues an undo or redo; at its turn it takes the last entry of the history then held. */
  const step = useCallback(
    (direction: "undo" | "redo") => {
      queue.push(() => {
        const held = boardRef.current;
        if (!held) return null;
        const list = direction === "undo" ? historyRef.current.undo : historyRef.current.redo;
        const entry = list[list.length - 1];
        if (!entry) return null;
        if (isCardEntry(entry)) return replayCard(entry, direction);
        const eraNow = eraRef.current;
        return send(held, replayStepEdit(held, entry, direction), (state) => {
          setHistory((h) => steppedHistory(h, entry, direction));
          const wanted = entry.keepEra ? eraNow : direction === "undo" ? entry.era : entry.next;
          chooseEra(chosenEra(state.world, wanted));
          showNote(direction === "undo" ? "已撤销" : "已重做", false);
        });
      });
    },
    [queue, boardRef, historyRef, eraRef, send, showNote, chooseEra, replayCard, setHistory],
  );
  const undoRef = useRef(() => {});
  undoRef.current = () => step("undo");
  const keyRef = useRef<(e: globalThis.KeyboardEvent) => void>(() => {});
  useEffect(() => {
    if (!active) return;
    const onKey = (e: globalThis.KeyboardEvent) => keyRef.current(e);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);

  const readAgain = useCallback(() => setReads((n) => n + 1), []);
  return { board, loadError, era, history, saving, failed, busy, live, boardRef, keyRef, chooseEra, reread, readAgain, showNote, commit, submitCard, step };
}

export type BoardSession = ReturnType<typeof useBoardSession>;
