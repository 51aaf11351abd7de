import { useCallback, useEffect, useRef, useState } from "react";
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
} from "../../../bridge/wireWorld";
import { chosenEra, emptyHistory, recordEntry, StepRefused, type History } from "../board";
import { type BoardHistoryEntry, type CardEntry, editNotice, isCardEntry, renamedElsewhere, replayEdit, replayNotice, replayed } from "../cardEdit";
import { movedUnderneath, replayStepEdit, stepEdit, stepEntry, steppedHistory, type Made } from "./boardEdits";
import { NOTICE_MS, readEra, store, type Failed } from "./pageState";
import { useFlushOnLeave } from "./useFlushOnLeave";

/** The board as read and saved: the held state, its history, and the one save under way. */
export function useBoardSession(bookPath: string, eraKey: string, active: boolean) {
  const [board, setBoard] = useState<WorldBoardState | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [reads, setReads] = useState(0);
  const [era, setEra] = useState<string | null>(null);
  const [history, setHistory] = useState<History<BoardHistoryEntry>>(emptyHistory);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState<Failed | null>(null);
  const live = useRef(true);
  const boardRef = useRef(board);
  boardRef.current = board;
  const busy = saving || failed !== null;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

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
    [eraKey],
  );

  // Reads the board; an answer for another book or an older read is dropped.
  useEffect(() => {
    if (!bookPath) return;
    let current = true;
    setLoadError(null);
    worldApi.read(bookPath).then(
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
  }, [bookPath, eraKey, reads]);

  const reread = useCallback(() => {
    setHistory(emptyHistory());
    setFailed(null);
    setReads((n) => n + 1);
  }, []);

  // Coming back to the tab, or another window choosing an era, reads a board that changed meanwhile.
  const wasActive = useRef(active);
  useEffect(() => {
    if (active && !wasActive.current && !busy && bookPath) {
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
  }, [active, busy, bookPath, eraKey]);
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === eraKey && !busy) reread();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [eraKey, busy, reread]);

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

  /** Sends one edit; a failure waits with retry and reload, keeping the page's document. */
  const send = useCallback(
    (edit: WorldEdit, done: (state: WorldBoardState) => void) => {
      const path = bookPath;
      setSaving(true);
      const attempt = () => {
        setFailed(null);
        setSaving(true);
        worldApi.save(path, edit).then(
          (state) => {
            if (!live.current || store().book?.path !== path) return;
            setSaving(false);
            const before = boardRef.current;
            setBoard(state);
            if (before && state.stamp !== before.stamp) store().cardSaved(path);
            done(state);
          },
          (failure) => {
            if (!live.current) return;
            setSaving(false);
            setFailed({ text: errorText(failure), retry: attempt });
          },
        );
      };
      attempt();
    },
    [bookPath],
  );

  useFlushOnLeave(active, saving, failed);

  /** Applies a step to a copy of the held document and saves it as one history entry. */
  const commit = useCallback(
    (step: (doc: WorldDocument | null) => Made, notice: string, done?: () => void) => {
      const held = boardRef.current;
      if (!held) {
        showNote("地图还没读好。", false);
        return;
      }
      if (saving || failed) return;
      let made;
      try {
        made = step(held.world);
      } catch (failure) {
        showNote(failure instanceof StepRefused || failure instanceof Error ? failure.message : String(failure), false);
        return;
      }
      const saved = stepEdit(held, made);
      const eraBefore = era;
      send(saved.edit, (state) => {
        const next = made.next !== undefined ? made.next : chosenEra(state.world, eraBefore ?? readEra(eraKey));
        const entry = stepEntry(held, made, saved, eraBefore, next);
        setHistory((h) => recordEntry(h, entry));
        chooseEra(chosenEra(state.world, next));
        showNote(notice, true);
        done?.();
      });
    },
    [saving, failed, era, eraKey, send, showNote, chooseEra],
  );

  /** A card edit in the same queue as the saves; its answer carries the board state. */
  const sendCard = useCallback(
    (request: CardEditRequest, done: (answer: CardEditAnswer, before: WorldBoardState) => void, fail: (failure: unknown) => void) => {
      const path = bookPath;
      const before = boardRef.current;
      if (!before) return fail(new Error("地图还没读好。"));
      setSaving(true);
      worldCardApi.edit(path, request).then(
        (answer) => {
          if (!live.current || store().book?.path !== path) return;
          setSaving(false);
          setBoard(answer.state);
          if (answer.state.stamp !== before.stamp) store().cardSaved(path);
          done(answer, before);
        },
        (failure) => {
          if (!live.current) return;
          setSaving(false);
          fail(failure);
        },
      );
    },
    [bookPath],
  );
  const submitCard = useCallback(
    (request: CardEditRequest, startedName: string) =>
      new Promise<boolean>((resolve) => {
        if (saving || failed) return resolve(false);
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
        );
      }),
    [saving, failed, sendCard, showNote, bookPath],
  );

  const replayCard = useCallback(
    (entry: CardEntry, direction: "undo" | "redo") => {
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
      );
    },
    [sendCard, showNote],
  );

  const step = useCallback(
    (direction: "undo" | "redo") => {
      const held = boardRef.current;
      if (!held || saving || failed) return;
      const list = direction === "undo" ? history.undo : history.redo;
      const entry = list[list.length - 1];
      if (!entry) return;
      if (isCardEntry(entry)) {
        replayCard(entry, direction);
        return;
      }
      send(replayStepEdit(held, entry, direction), (state) => {
        setHistory((h) => steppedHistory(h, entry, direction));
        const wanted = entry.keepEra ? era : direction === "undo" ? entry.era : entry.next;
        chooseEra(chosenEra(state.world, wanted));
        showNote(direction === "undo" ? "已撤销" : "已重做", false);
      });
    },
    [history, saving, failed, era, send, showNote, chooseEra, replayCard],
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
