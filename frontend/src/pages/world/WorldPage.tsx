import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { errorText } from "../../bridge/errors";
import {
  worldApi,
  type BoardCard,
  type NewCard,
  type Point,
  type WorldBoardState,
  type WorldDocument,
  type WorldEdit,
  type WorldImage,
} from "../../bridge/wireWorld";
import { useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import {
  appendEra,
  canEnlarge,
  changeRoadMode,
  editEra,
  eraLinkChoices,
  endRoad,
  enlargeCanvas,
  enlargeProposal,
  MAX_HEIGHT,
  MAX_WIDTH,
  blankDocument,
  cardSpot,
  chosenEra,
  emptyHistory,
  eraStorageKey,
  onlyMovedEras,
  placeCard,
  rebaseSim,
  recordEntry,
  StepRefused,
  type History,
  type HistoryEntry,
  type PointRole,
} from "./board";
import { drawBoard, drawPanFrame, panOutgrown, pointAt, routeAt, routeCourse, takePanSnapshot, type PanSnapshot, type View } from "./mapDraw";
import { usePaintedBackground } from "./background/terrain";
import { BackgroundPanel } from "./background/BackgroundPanel";
import { StartScreen } from "./ai/StartScreen";
import { PropsPanel } from "./ai/PropsPanel";
import { type PropMove, placeProps, suggestionSpots } from "./ai/movesAnswer";
import { RoadPanel } from "./roads/RoadPanel";
import { ScalePanel, unmeasured } from "./roads/ScalePanel";
import { cutHandles, moveCutEnd } from "./roads/roads";
import { chosenSketch, DrawTools, finishDrawing, routeSketch, toolHint, useDrawingKeys, type DrawingTool } from "./tools/DrawTools";
import {
  drawPoint,
  closesArea,
  drawRoute,
  insertBend,
  moveVertex,
  removeShape,
  renameShape,
  setTerritory,
  routeClick,
  ROUTE_UNFINISHED,
  shapeAt,
  vertexAt,
} from "./tools/shapes";
import { ShapePanel } from "./tools/ShapePanel";
import { TerrainPanel } from "./tools/TerrainPanel";
import { api } from "../../bridge/api";
import { worldCardApi, type WeaveFact, type CardEditAnswer, type CardEditRequest, type WorldSim } from "../../bridge/wireWorld";
import { openPage } from "../../store/navigation";
import { type BoardHistoryEntry, type CardEntry, editNotice, isCardEntry, renamedElsewhere, replayEdit, replayNotice, replayed } from "./cardEdit";
import { DiffList } from "./eras/DiffList";
import { EraStrip } from "./eras/EraStrip";
import { type Draft, draftOutcome, newDraft, writeDraft, switchBack } from "./model/draft";
import { type Operation } from "./model/steps";
import { moveEra } from "./model/recut";
import { CardEditor } from "./places/CardEditor";
import { CardList } from "./places/CardList";
import { CardPanel, type CardPanelActions } from "./places/CardPanel";
import { itemUse, placeOnMap, putProp } from "./places/relations";
import { NO_TARGET, appliedNotice, changeRule, RULE_LIFTED, targetAt, targetTitle, type RuleTarget } from "./rules/ruleTargets";
import { DraftPanel } from "./versions/DraftPanel";
import { versionLook } from "./versions/looks";
import { VersionBar } from "./versions/VersionBar";
import { featuresInForce, inForce } from "./model/document";
import { fitFrame, PictureRefused, readPicture } from "./picture";
import { ICON_RESET, ICON_SAVED, setShapeIcon } from "./icons/icons";
import { steppedEra, worldKeyAction } from "./worldKeys";
import { SUPPLY_LEGEND, offersSupply, supplyLabels } from "./places/supplyLabels";
import { AddForm } from "./places/AddForm";
import { pointHint, recordCard, type AddType } from "./places/addCard";
import { CHANGE_SECONDS_KEY, changeSpots, readChangeSeconds, viewToward } from "./eras/changeMarks";
import "./world.css";

const store = () => useAppStore.getState();
// The grip of a cut's end, beside the vertices of shapes.
const CUT_END = "cut-end";
const NOTICE_MS = 3600;
const ZOOM_MIN = 0.05;
const ZOOM_MAX = 8;

/** Placing a card with the next click; `fromPanel` when its panel's "放上图" or "挪位置" armed it. */
type Tool = { kind: "select" } | { kind: "place"; role: PointRole; entity: number | null; name: string; fromPanel?: boolean } | DrawingTool;

/** The place whose point in the era lies nearest to `at`, within `reach` map units. */
function nearestPlace(doc: WorldDocument, era: string, at: Point, reach: number): number | null {
  let best: number | null = null;
  let bestDistance = reach;
  for (const f of featuresInForce(doc, era)) {
    if (f.shape !== "point" || f.role !== "place" || !f.ref || !("entity" in f.ref)) continue;
    const d = Math.hypot(f.points[0][0] - at[0], f.points[0][1] - at[1]);
    if (d < bestDistance) [best, bestDistance] = [f.ref.entity, d];
  }
  return best;
}

/** How many place and faction cards the what-if chooser offers at most. */
const CHANGE_CHOICES = 200;

const placedNotice = (name: string) => `「${name}」放好了`;
const DROPPED_OFF_MAP = "没有放到图上，位置没变。";

interface Failed {
  text: string;
  retry: () => void;
}

const roleOf = (card: BoardCard): PointRole | null =>
  card.type === "place" ? "place" : card.type === "person" ? "person" : card.type === "item" ? "prop" : null;

/** The theme is an attribute of the root, set by the settings or the system's colours. */
function watchTheme(changed: () => void) {
  const observer = new MutationObserver(changed);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}

function readEra(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** "世界观": the book's world board, era by era. */
export function WorldPage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const draftId = page.draftScope ?? store().draftId;
  const active = useAppStore((s) => s.activeTabId === tabId);
  const dark = useSyncExternalStore(watchTheme, () => document.documentElement.dataset.theme === "dark");
  const eraKey = eraStorageKey(bookPath, draftId);

  const [board, setBoard] = useState<WorldBoardState | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [reads, setReads] = useState(0);
  const [era, setEra] = useState<string | null>(null);
  const [history, setHistory] = useState<History<BoardHistoryEntry>>(emptyHistory);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState<Failed | null>(null);
  const [tool, setTool] = useState<Tool>({ kind: "select" });
  const [newName, setNewName] = useState("");
  const [eraForm, setEraForm] = useState<{ title: string; when: string; edit: boolean; link: string } | null>(null);
  // The story weave's events offered to link an era to; a failed read offers none.
  const [weaveFacts, setWeaveFacts] = useState<readonly WeaveFact[]>([]);
  const eraFormOpen = eraForm !== null;
  useEffect(() => {
    if (!eraFormOpen) return;
    let current = true;
    setWeaveFacts([]);
    worldCardApi.weaveFacts(bookPath).then(
      (facts) => current && setWeaveFacts(facts),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [eraFormOpen, bookPath]);
  const [enlarge, setEnlarge] = useState<{ w: string; h: string } | null>(null);
  const [road, setRoad] = useState<string | null>(null);
  const [picture, setPicture] = useState<{ id: string; image: HTMLImageElement } | null>(null);
  const [chosen, setChosen] = useState<number | null>(null);
  const [whatIf, setWhatIf] = useState(false);
  const [typed, setTyped] = useState<ReadonlyMap<number, string>>(new Map());
  const [draftOpen, setDraftOpen] = useState(false);
  const [preview, setPreview] = useState(true);
  const [versionShown, setVersionShown] = useState<string | null>(null);
  const [diff, setDiff] = useState<"before" | "after" | null>(null);
  const [mark, setMark] = useState<Point | null>(null);
  // A fresh object each time, so choosing the same card again still brings it into view.
  const [goTo, setGoTo] = useState<{ at: Point } | null>(null);
  const [pictureError, setPictureError] = useState<string | null>(null);
  const [backgroundOpen, setBackgroundOpen] = useState(false);
  const [scaleFor, setScaleFor] = useState<number | null>(null);
  const [shape, setShape] = useState<string | null>(null);
  const [propsOpen, setPropsOpen] = useState(false);
  const [propsFor, setPropsFor] = useState<number | null>(null);
  const [propHints, setPropHints] = useState<{ move: PropMove; ticked: boolean }[] | null>(null);
  const [terrainOpen, setTerrainOpen] = useState(false);
  const [showSupply, setShowSupply] = useState(false);
  const [addForm, setAddForm] = useState<{ spot: Point | null } | null>(null);
  const [cardsOpen, setCardsOpen] = useState(true);
  const [dragHint, setDragHint] = useState<string | null>(null);
  // A faction or resource let go on the map: its refusal stays in the status line, with a way to its card.
  const [refusedDrop, setRefusedDrop] = useState<{ text: string; card: number } | null>(null);
  const [askChange, setAskChange] = useState(false);
  const [markSeconds, setMarkSeconds] = useState(readChangeSeconds);
  const [changeMarks, setChangeMarks] = useState<Point[] | null>(null);
  const markTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (markTimer.current) clearTimeout(markTimer.current);
    },
    [],
  );
  // A shape left half drawn, by the era it was drawn in.
  const [unfinished, setUnfinished] = useState<ReadonlyMap<string, Extract<DrawingTool, { kind: "draw" }>>>(new Map());
  const live = useRef(true);
  const viewRef = useRef<View>({ k: 1, x: 0, y: 0 });
  const boardRef = useRef(board);
  boardRef.current = board;
  const busy = saving || failed !== null;
  useDrawingKeys(tool, setTool, active);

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

  // Leaving the application waits for the save under way and reports one that failed.
  const flushRef = useRef<() => Promise<void>>(async () => {});
  const failedRef = useRef(failed);
  failedRef.current = failed;
  const savingRef = useRef(saving);
  savingRef.current = saving;
  useEffect(() => {
    const flush = async () => {
      while (savingRef.current) await new Promise((resolve) => setTimeout(resolve, 50));
      if (failedRef.current) throw new Error(failedRef.current.text);
    };
    flushRef.current = flush;
    if (!active) return;
    store().setFlushPending(flush);
    return () => {
      if (store().flushPending === flush) store().setFlushPending(null);
    };
  }, [active]);

  /** Applies a step to a copy of the held document and saves it as one history entry. */
  const commit = useCallback(
    (
      step: (doc: WorldDocument | null) => { world: WorldDocument | null; sim?: WorldSim | null; create?: NewCard[]; image?: WorldImage; next?: string | null },
      notice: string,
      saved?: () => void,
    ) => {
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
      const create = made.create ?? [];
      const sim = made.sim !== undefined ? made.sim : held.sim;
      const changes = JSON.stringify(made.world) !== JSON.stringify(held.world);
      const edit: WorldEdit = { revision: held.revision, stamp: held.stamp, draftStamp: held.draftStamp, world: made.world, sim };
      if (create.length) edit.create = create;
      if (made.image) edit.image = made.image;
      const eraBefore = era;
      send(edit, (state) => {
        const next = made.next !== undefined ? made.next : chosenEra(state.world, eraBefore ?? readEra(eraKey));
        const entry: HistoryEntry = {
          before: { world: held.world, sim: held.sim, remove: create },
          after: { world: made.world, sim, restore: create },
          beforeRevision: held.revision,
          afterRevision: held.revision + (changes ? 1 : 0),
          keepEra: onlyMovedEras(held.world, made.world),
          era: eraBefore,
          next,
        };
        setHistory((h) => recordEntry(h, entry));
        chooseEra(chosenEra(state.world, next));
        showNote(notice, true);
        saved?.();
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
  const movedUnderneath = (answer: CardEditAnswer, before: WorldBoardState) =>
    answer.state.revision !== before.revision || answer.state.draftStamp !== before.draftStamp;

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
          setHistory((h) =>
            reread
              ? emptyHistory<BoardHistoryEntry>()
              : direction === "undo"
                ? { undo: h.undo.slice(0, -1), redo: [...h.redo, moved] }
                : { undo: [...h.undo, moved], redo: h.redo.slice(0, -1) },
          );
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
      const side = direction === "undo" ? entry.before : entry.after;
      const changes = JSON.stringify(side.world) !== JSON.stringify(held.world);
      const base = direction === "undo" ? entry.beforeRevision : entry.afterRevision;
      const edit: WorldEdit = {
        revision: held.revision,
        stamp: held.stamp,
        draftStamp: held.draftStamp,
        world: side.world,
        sim: rebaseSim(side.sim, base, held.revision, changes),
      };
      if (direction === "undo" && entry.before.remove.length) edit.remove = entry.before.remove;
      if (direction === "redo" && entry.after.restore.length) edit.restore = entry.after.restore;
      send(edit, (state) => {
        setHistory((h) =>
          direction === "undo" ? { undo: h.undo.slice(0, -1), redo: [...h.redo, entry] } : { undo: [...h.undo, entry], redo: h.redo.slice(0, -1) },
        );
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

  const cards = useMemo(() => new Map((board?.cards ?? []).map((c) => [c.id, c])), [board]);
  const drawnEra = useRef<string | null>(null);
  const eraShown = board?.world ? chosenEra(board.world, era) : null;
  useEffect(() => {
    const before = drawnEra.current;
    drawnEra.current = eraShown;
    if (!before || before === eraShown || tool.kind !== "draw" || tool.points.length === 0) return;
    const left = tool;
    setUnfinished((map) => new Map(map).set(before, left));
    setTool({ kind: "select" });
  }, [eraShown, tool]);
  const doc = board?.world ?? null;
  const shownEra = doc ? chosenEra(doc, era) : null;
  const hasPlace = !!doc?.features.some((f) => f.shape === "point" && f.role === "place");
  // An empty map opens with the point tool.
  const opened = useRef(false);
  useEffect(() => {
    if (!doc || opened.current) return;
    opened.current = true;
    if (!hasPlace) setTool((t) => (t.kind === "select" ? { kind: "point" } : t));
  }, [doc, hasPlace]);

  // The stored picture of the background, fetched once per id.
  const imageId = doc?.map.base.kind === "image" ? (doc.map.base.imageId ?? null) : null;
  useEffect(() => {
    if (!imageId || picture?.id === imageId) return;
    let current = true;
    setPictureError(null);
    worldApi.image(bookPath, imageId).then(
      (data) => {
        if (!current) return;
        const image = new Image();
        image.onload = () => {
          if (current) setPicture({ id: imageId, image });
        };
        image.onerror = () => {
          if (current) setPictureError("这张图打不开。");
        };
        image.src = data;
      },
      (failure) => {
        if (current) setPictureError(errorText(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [imageId, bookPath, picture]);

  const importPicture = async (file: File | undefined) => {
    if (!file) return;
    let read;
    try {
      read = await readPicture(file);
    } catch (failure) {
      showNote(failure instanceof PictureRefused ? failure.message : errorText(failure), false);
      return;
    }
    if (!live.current) return;
    const id = crypto.randomUUID();
    const fresh = !boardRef.current?.world;
    commit((current) => {
      const next = structuredClone(current ?? blankDocument());
      next.map.base = { ...next.map.base, kind: "image", imageId: id, frame: fitFrame(next.map, read.width, read.height) };
      return { world: next, image: { id, data: read.data }, ...(fresh ? { next: next.eras[0].id } : {}) };
    }, "底图已铺好，点一下标地点");
  };

  if (!bookPath) return null;
  if (loadError)
    return (
      <div className="world-page">
        <p role="alert">{loadError}</p>
        <button type="button" onClick={reread}>
          重新读取
        </button>
      </div>
    );
  if (!board) return <p className="tab-wait">正在读地图…</p>;

  const failedBar = failed && (
    <div className="world-failed" role="alert">
      <span>{failed.text}</span>
      <button type="button" onClick={failed.retry}>
        重试
      </button>
      <button type="button" onClick={reread}>
        放弃本次修改，重新读取
      </button>
    </div>
  );

  if (!doc || !shownEra) {
    return (
      <div className="world-page world-start">
        {failedBar}
        <StartScreen
          bookPath={bookPath}
          cards={board.cards}
          nextId={board.nextId}
          busy={busy}
          onBlank={() => {
            const fresh = blankDocument();
            commit(() => ({ world: fresh, next: fresh.eras[0].id }), "空白地图建好了");
          }}
          onImport={(file) => void importPicture(file)}
          onLayout={(world, create) => commit(() => ({ world, create, next: world.eras[0].id }), "地图已画好，可以继续改")}
        />
      </div>
    );
  }

  const sim = board.sim as unknown as Draft | null;
  const version = versionShown ? (doc.versions.find((v) => v.id === versionShown && v.era === shownEra) ?? null) : null;
  const previewing = sim !== null && draftOpen && preview;
  const eraAt = doc.eras.findIndex((e) => e.id === shownEra);
  const mapEra = previewing ? sim.baseEra : diff === "before" && eraAt > 0 ? doc.eras[eraAt - 1].id : shownEra;
  let mapDoc = doc;
  if (version) mapDoc = versionLook(doc, shownEra, version);
  else if (previewing) {
    try {
      mapDoc = draftOutcome(doc, sim);
    } catch {
      // An outcome that no longer applies shows the board as it stands.
    }
  }
  const canMove = !busy && (tool.kind === "select" || tool.kind === "point") && !version && !previewing && !propHints;
  const refuse = (text: string) => showNote(text, false);
  const asSim = (draft: Draft) => draft as unknown as WorldSim;

  const startDraft = (title: string, op: Operation) => {
    setDraftOpen(true);
    setPreview(true);
    if (board.sim) return refuse("已有推演草稿，先处理它，再开始新的。");
    const draft = newDraft(board, shownEra, title, [op]);
    commit((current) => ({ world: current, sim: asSim(draft) }), "正在预演，正式设定没变");
    setWhatIf(false);
  };
  const writeDraftIn = (draft: Draft) => {
    commit(
      (current) => {
        const world = writeDraft(current!, draft);
        return { world, sim: null, ...(draft.target.mode === "new" ? { next: world.eras[world.eras.length - 1].id } : {}) };
      },
      draft.target.mode === "new" ? "已另记新时代" : "已更新当前时代，原来的样子留着",
    );
  };
  const onMoveEra = (id: string, target: number) => {
    if (!canMove || doc.eras.findIndex((e) => e.id === id) === target) return;
    commit(
      (current) => ({ world: moveEra(current!, id, target) ?? current }),
      board.sim ? "已保留各时代内容，推演草稿需重新核对。" : "顺序已调整，各时代内容保持原样。",
    );
  };
  const ruleStep = (rule: number, target: RuleTarget, lift: boolean) => {
    const title = targetTitle(doc, shownEra, target, cards) ?? "";
    commit(
      (current) => ({ world: changeRule(current!, shownEra, rule, target, cards, lift) }),
      lift ? RULE_LIFTED : appliedNotice(cards.get(rule)?.name ?? "", title),
    );
  };
  // Where a card dragged from the list would land: the map point under the
  // pointer and, for a rule, the target there; null off the map.
  const dropSpot = (card: BoardCard, clientX: number, clientY: number) => {
    const rect = document.querySelector<HTMLCanvasElement>(".world-map")?.getBoundingClientRect();
    if (!rect || clientX < rect.left || clientX > rect.right || clientY < rect.top || clientY > rect.bottom) return null;
    const v = viewRef.current;
    const at: Point = [Math.round(((clientX - rect.left - v.x) / v.k) * 10) / 10, Math.round(((clientY - rect.top - v.y) / v.k) * 10) / 10];
    const target =
      card.type === "rule"
        ? targetAt(doc, shownEra, at, 14 / v.k, (p) => {
            const hit = routeAt(doc, shownEra, p, 8 / v.k);
            return hit?.ref && "tie" in hit.ref ? hit.ref.tie : null;
          })
        : null;
    const inside = at[0] >= 0 && at[1] >= 0 && at[0] <= doc.map.width && at[1] <= doc.map.height;
    return { at, k: v.k, target, inside };
  };
  /** Why the card cannot be placed by a drag, or null. */
  const dragRefusal = (card: BoardCard) =>
    card.type === "faction"
      ? "势力不能直接放上图，请在地点小卡上写归谁管。"
      : card.type === "item" && itemUse(doc, card.id) === "resource"
        ? "资源不能直接放上图，请将资源绑定到地点或势力。"
        : null;
  /** The hint while a card is dragged over the page. */
  const dragHintAt = (card: BoardCard, clientX: number, clientY: number): string | null => {
    const spot = dropSpot(card, clientX, clientY);
    if (!spot) return null;
    if (card.type === "rule") {
      const title = spot.target ? targetTitle(doc, shownEra, spot.target, cards) : null;
      return title ? `松开，让「${card.name}」适用于「${title}」` : NO_TARGET;
    }
    return dragRefusal(card) ?? (spot.inside ? "松手放在这里" : DROPPED_OFF_MAP);
  };
  const dropCard = (card: BoardCard, clientX: number, clientY: number) => {
    setDragHint(null);
    const spot = dropSpot(card, clientX, clientY);
    if (!spot) return refuse(DROPPED_OFF_MAP);
    setChosen(card.id);
    if (card.type === "rule") return spot.target ? ruleStep(card.id, spot.target, false) : refuse(NO_TARGET);
    const refusal = dragRefusal(card);
    if (refusal) {
      setRefusedDrop({ text: refusal, card: card.id });
      return refuse(refusal);
    }
    const role = roleOf(card);
    if (!role || version || previewing) return;
    if (!spot.inside) return refuse(DROPPED_OFF_MAP);
    // An item let go close to a place lies at that place rather than on the open map.
    const near = role === "prop" ? nearestPlace(doc, shownEra, spot.at, 32 / spot.k) : null;
    const at = spot.at;
    commit(
      (current) => ({ world: near !== null ? putProp(current!, shownEra, card.id, near) : placeOnMap(current!, role, card.id, shownEra, at) }),
      placedNotice(card.name),
    );
  };
  const panelActions: CardPanelActions = {
    step: (make, notice) => commit((current) => make(current!), notice),
    draft: startDraft,
    arm: (card, role) => setTool({ kind: "place", role, entity: card.id, name: card.name, fromPanel: true }),
    takeOff: (card, role) =>
      commit(
        (current) => ({ world: role === "prop" ? putProp(current!, shownEra, card.id, null) : placeOnMap(current!, role, card.id, shownEra, null) }),
        "记号已拿下，设定卡留着",
      ),
    thinkProp: (card) => {
      setPropsFor(card.id);
      setPropsOpen(true);
    },
    liftRule: (rule, target) => ruleStep(rule, target, true),
    restore: (id) =>
      void api.restoreEntity(bookPath, id).then(
        () => {
          store().cardSaved(bookPath);
          setReads((n) => n + 1);
        },
        (failure) => refuse(errorText(failure)),
      ),
    openCard: (id) => void openPage({ view: "lore", entity: id }),
    openPage: (view) => void openPage({ view: view === "write" ? "write" : "storyWeave" }),
  };
  const waitingName = [...typed].find(([id]) => id !== chosen);
  // Only while the refused card stays chosen and no tool is taken up.
  const shownRefusal = refusedDrop && refusedDrop.card === chosen && (tool.kind === "select" || tool.kind === "point") ? refusedDrop : null;
  // The shape or route whose panel is open: its vertices show and can be dragged.
  const roadLine = road
    ? doc.features.find((f) => f.role === "route" && f.ref && "tie" in f.ref && f.ref.tie === road && inForce(f, shownEra, doc.eras))
    : undefined;
  const chosenShapes = new Set([shape, roadLine?.id].filter((id): id is string => !!id));
  const roadTie = road ? doc.ties.find((t) => t.id === road) : undefined;
  /** An end of the chosen route's cut under the pointer: it moves along the route. */
  const cutEndAt = (at: Point, k: number) => {
    if (!roadTie) return null;
    const hit = cutHandles(doc, roadTie, shownEra).find((h) => Math.hypot(h.point[0] - at[0], h.point[1] - at[1]) <= 8 / k);
    return hit ? { feature: CUT_END, index: hit.end } : null;
  };
  const armPlace = (card: BoardCard) => setTool({ kind: "place", role: roleOf(card)!, entity: card.id, name: card.name });
  const armNew = () => {
    const name = newName.trim();
    if (!name) return;
    const existing = board.cards.find((c) => c.name === name);
    if (existing) {
      if (existing.type === "place") armPlace(existing);
      else showNote("已经有同名设定，请直接选用原卡或换一个名字。", false);
      return;
    }
    if ([...name].length > 80) {
      showNote("名字最多 80 个字。", false);
      return;
    }
    setTool({ kind: "place", role: "place", entity: null, name });
  };
  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && !e.nativeEvent.isComposing) armNew();
  };

  const record = (type: AddType, name: string, spot: Point | null) => {
    let made;
    try {
      made = recordCard(doc, board.cards, board.nextId, type, name, spot, shownEra);
    } catch (failure) {
      refuse(failure instanceof Error ? failure.message : String(failure));
      return;
    }
    setAddForm(null);
    setTool({ kind: "select" });
    if (made.kind === "open") {
      setChosen(made.card);
      return;
    }
    const { world, create, card } = made;
    // The panel opens once the card exists.
    commit(
      () => ({ world, create }),
      made.notice,
      () => setChosen(card),
    );
  };

  const onMapClick = (at: Point) => {
    if (tool.kind === "point") {
      setAddForm({ spot: at });
      return;
    }
    if (tool.kind === "select") {
      const point = pointAt(doc, shownEra, at, 14 / viewRef.current.k);
      if (point?.ref && "entity" in point.ref) {
        setChosen(point.ref.entity);
        return;
      }
      const hit = routeAt(doc, shownEra, at, 8 / viewRef.current.k);
      setRoad(hit && hit.ref && "tie" in hit.ref ? hit.ref.tie : null);
      setShape(hit ? null : (shapeAt(doc, shownEra, at, 8 / viewRef.current.k)?.id ?? null));
      return;
    }
    if (tool.kind === "place") {
      const placing = tool;
      commit(
        (current) => {
          const base = current!;
          if (placing.entity !== null) return { world: placeOnMap(base, placing.role, placing.entity, shownEra, at) };
          const card: NewCard = { id: board.nextId, type: "place", name: placing.name };
          return { world: placeCard(base, "place", card.id, shownEra, at), create: [card] };
        },
        placing.entity === null ? `已记下「${placing.name}」` : placedNotice(placing.name),
      );
      if (placing.entity === null) setNewName("");
      setTool({ kind: "select" });
      return;
    }
    if (tool.kind === "route") {
      const click = routeClick(doc, shownEra, tool.from, at, viewRef.current.k);
      if (click.kind === "refused") showNote(click.text, false);
      else if (click.kind === "start") setTool({ kind: "route", from: click.from, bends: [] });
      else if (click.kind === "bend") setTool({ ...tool, bends: [...tool.bends, click.at] });
      else {
        const { from, bends } = tool;
        setTool({ kind: "route", from: null, bends: [] });
        commit((current) => ({ world: drawRoute(current!, board.cards, from!, click.to, bends, shownEra) }), "路线已连好");
      }
      return;
    }
    if (tool.kind === "measure") {
      if (!tool.first) setTool({ kind: "measure", first: at });
      else {
        setScaleFor(Math.hypot(at[0] - tool.first[0], at[1] - tool.first[1]));
        setTool({ kind: "select" });
      }
      return;
    }
    if (tool.kind === "draw") {
      if (closesArea(tool.tool, tool.points, at, viewRef.current.k)) {
        finishShape();
        return;
      }
      const point = drawPoint(doc, shownEra, tool.tool, tool.points, at, viewRef.current.k);
      if (point) setTool({ ...tool, points: [...tool.points, point], redo: [] });
    }
  };
  const finishShape = () => {
    if (tool.kind === "route") {
      if (tool.from !== null) showNote(ROUTE_UNFINISHED, false);
      return;
    }
    if (tool.kind !== "draw") return;
    const drawing = tool;
    finishDrawing(drawing, shownEra, commit, showNote, (made) => {
      setTool({ kind: "select" });
      if (made) setShape(made);
    });
  };
  const onMapDoubleClick = (at: Point) => {
    if (tool.kind === "draw" || tool.kind === "route") {
      finishShape();
      return;
    }
    if (tool.kind !== "select") return;
    const k = viewRef.current.k;
    const line = routeAt(doc, shownEra, at, 10 / k);
    const hit =
      line ??
      doc.features.find((f) => f.shape !== "point" && f.role !== "route" && inForce(f, shownEra, doc.eras) && insertBend(doc, f.id, shownEra, f.points, at, k));
    if (!hit) return;
    const course = hit.role === "route" ? routeCourse(doc, hit, shownEra) : hit.points;
    if (!insertBend(doc, hit.id, shownEra, course, at, k)) return;
    commit((current) => ({ world: insertBend(current!, hit.id, shownEra, course, at, k)! }), "已加转折点");
  };

  /** The author goes to another era: what differs from the era before is ringed for a while. */
  const goToEra = (id: string) => {
    chooseEra(id);
    setVersionShown(null);
    if (markTimer.current) clearTimeout(markTimer.current);
    const spots = changeSpots(doc, id, cards);
    setChangeMarks(spots.length ? spots : null);
    if (spots.length && markSeconds > 0) markTimer.current = setTimeout(() => setChangeMarks(null), markSeconds * 1000);
  };
  const panelOpen =
    road !== null ||
    shape !== null ||
    scaleFor !== null ||
    enlarge !== null ||
    eraForm !== null ||
    backgroundOpen ||
    propsOpen ||
    terrainOpen ||
    version !== null;
  keyRef.current = (e) => {
    const action = worldKeyAction(e);
    if (!action) return;
    if (action === "undo" || action === "redo") {
      if (tool.kind === "draw") return;
      e.preventDefault();
      step(action);
      return;
    }
    if (tool.kind !== "select" || panelOpen || busy) return;
    const next = steppedEra(doc.eras, shownEra, action === "previousEra" ? -1 : 1);
    e.preventDefault();
    if (next) goToEra(next);
  };

  return (
    <div className="world-page">
      {failedBar}
      <div className="world-toolbar" role="toolbar" aria-label="地图工具">
        {!cardsOpen && (
          <button type="button" onClick={() => setCardsOpen(true)}>
            设定卡
          </button>
        )}
        <DrawTools
          tool={tool}
          onTool={setTool}
          onFinish={finishShape}
          onBackground={() => setBackgroundOpen((open) => !open)}
          onScale={() => setScaleFor(unmeasured(viewRef.current.k))}
          onProps={() => {
            setPropsFor(null);
            setPropsOpen((open) => !open);
          }}
          onTerrain={() => setTerrainOpen((open) => !open)}
          onEnlarge={() => {
            const [w, h] = enlargeProposal(doc);
            setEnlarge({ w: String(w), h: String(h) });
          }}
          changeSeconds={markSeconds}
          onChangeSeconds={(n) => {
            setMarkSeconds(n);
            try {
              localStorage.setItem(CHANGE_SECONDS_KEY, String(n));
            } catch {
              // The time then holds for this visit only.
            }
          }}
          busy={busy}
        />
        <span className="world-sep" />
        <button type="button" disabled={busy || history.undo.length === 0} onClick={() => step("undo")}>
          撤销
        </button>
        <button type="button" disabled={busy || history.redo.length === 0} onClick={() => step("redo")}>
          重做
        </button>
        <label className="world-import">
          导入底图
          <input
            type="file"
            accept="image/png,image/jpeg,image/webp,image/gif,image/bmp"
            disabled={busy}
            onChange={(e) => void importPicture(e.target.files?.[0])}
          />
        </label>
        {waitingName && (
          <button type="button" onClick={() => setChosen(waitingName[0])}>
            回去定「{waitingName[1]}」
          </button>
        )}
        {sim && !draftOpen && (
          <button type="button" onClick={() => setDraftOpen(true)}>
            推演草稿
          </button>
        )}
        {!sim && (
          <span className="world-more">
            <button type="button" aria-expanded={askChange} onClick={() => setAskChange((open) => !open)}>
              推演
            </button>
            {askChange && (
              <div className="world-menu world-ask-change" role="dialog" aria-label="先定一个变化">
                <strong>先定一个变化</strong>
                <small>选择要预演的设定，再指定变化。也能点路线预演断路。</small>
                {/* A long book offers its first cards here; the list's search finds the rest. */}
                {board.cards
                  .filter((c) => c.type === "place" || c.type === "faction")
                  .slice(0, CHANGE_CHOICES)
                  .map((c) => (
                    <button
                      key={c.id}
                      type="button"
                      onClick={() => {
                        setAskChange(false);
                        setChosen(c.id);
                      }}
                    >
                      {c.name}
                    </button>
                  ))}
              </div>
            )}
          </span>
        )}
        {doc.ties.some((t) => t.kind === "cut" && inForce(t, shownEra, doc.eras)) && <span className="world-cut-warning">× 断路</span>}
        {offersSupply(mapDoc, mapEra) && (
          <button type="button" aria-pressed={showSupply} onClick={() => setShowSupply((on) => !on)}>
            显示势力和资源
          </button>
        )}
        {showSupply && offersSupply(mapDoc, mapEra) && <span className="world-supply-legend">{SUPPLY_LEGEND}</span>}
        {changeMarks && markSeconds === 0 && (
          <button type="button" onClick={() => setChangeMarks(null)}>
            收起变化标记
          </button>
        )}
        {saving && <span className="world-saving">正在保存…</span>}
        <span className="world-hint" aria-live="polite">
          {dragHint ??
            (shownRefusal ? shownRefusal.text : null) ??
            (tool.kind === "place"
              ? tool.fromPanel
                ? "点一下地图放好它。"
                : `点地图放「${tool.name}」`
              : tool.kind === "point"
                ? pointHint(hasPlace)
                : toolHint(tool))}
        </span>
        {!dragHint && shownRefusal && (
          <button
            type="button"
            onClick={() => {
              setRefusedDrop(null);
              void openPage({ view: "lore", entity: shownRefusal.card });
            }}
          >
            去写
          </button>
        )}
        {tool.kind === "point" && !hasPlace && !addForm && (
          <button type="button" disabled={busy} onClick={() => setAddForm({ spot: null })}>
            先不放，只记设定
          </button>
        )}
      </div>
      <div className="world-body">
        {diff !== null ? (
          <aside className="world-cards">
            <DiffList
              doc={doc}
              era={shownEra}
              cards={cards}
              showing={diff}
              onShow={setDiff}
              onMark={(at) => (at ? setMark(at) : refuse("这个变化没有对应的地图位置。"))}
              onClose={() => {
                setDiff(null);
                setMark(null);
              }}
            />
          </aside>
        ) : cardsOpen ? (
          <aside className="world-cards world-card-list" aria-label="设定卡">
            <button type="button" className="world-cards-close" title="收起设定卡" onClick={() => setCardsOpen(false)}>
              ‹
            </button>
            <div className="world-new-place">
              <input
                aria-label="新地点名"
                placeholder="记一处新地点"
                value={newName}
                maxLength={80}
                onChange={(e) => setNewName(e.target.value)}
                onKeyDown={onNameKey}
              />
              <button type="button" disabled={!newName.trim() || busy} onClick={armNew}>
                标上图
              </button>
            </div>
            <button type="button" className="world-add-card" disabled={busy} onClick={() => setAddForm({ spot: null })}>
              ＋ 记一条
            </button>
            <CardList
              doc={doc}
              era={shownEra}
              cards={board.cards}
              chosen={chosen}
              busy={busy}
              onChoose={(c) => {
                setChosen(c.id);
                const role = roleOf(c);
                const at = role && cardSpot(doc, role, c.id, shownEra);
                if (at) setGoTo({ at });
              }}
              onDrop={dropCard}
              onDragOver={(card, x, y) => {
                setRefusedDrop(null);
                setDragHint(dragHintAt(card, x, y));
              }}
              onDragEnd={() => setDragHint(null)}
            />
          </aside>
        ) : null}
        <MapCanvas
          doc={mapDoc}
          eraId={mapEra}
          cards={cards}
          picture={picture && picture.id === imageId ? picture.image : null}
          pictureError={pictureError}
          sketch={
            tool.kind === "draw"
              ? { points: tool.points, closed: false }
              : tool.kind === "route" && tool.from !== null
                ? routeSketch(doc, shownEra, tool.from, tool.bends)
                : chosenSketch(doc, shownEra, chosenShapes)
          }
          picked={tool.kind === "route" ? tool.from : null}
          dark={dark}
          onClick={onMapClick}
          onDoubleClick={onMapDoubleClick}
          grabVertex={canMove && chosenShapes.size ? (at, k) => cutEndAt(at, k) ?? vertexAt(doc, shownEra, at, 8 / k, chosenShapes) : null}
          onVertexMoved={(feature, index, to) =>
            commit(
              (current) => ({
                world:
                  feature === CUT_END
                    ? moveCutEnd(
                        current!,
                        current!.ties.find((t) => t.id === road)!,
                        shownEra,
                        index as 0 | 1,
                        to,
                      )
                    : moveVertex(current!, feature, index, to, shownEra),
              }),
              "位置已更新",
            )
          }
          mark={mark}
          goTo={goTo}
          changeMarks={changeMarks}
          suggestions={propHints && suggestionSpots(doc, shownEra, propHints, (id) => cards.get(id)?.name ?? "")}
          supply={showSupply && offersSupply(mapDoc, mapEra) ? supplyLabels(mapDoc, mapEra, (id) => cards.get(id)?.name) : null}
          viewOut={viewRef}
        />
        {sim && draftOpen ? (
          <aside className="world-side">
            <DraftPanel
              bookPath={bookPath}
              doc={doc}
              draft={sim}
              board={board}
              cards={cards}
              busy={busy}
              preview={preview}
              onPreview={setPreview}
              actions={{
                save: (draft) => commit((current) => ({ world: current, sim: asSim(draft) }), "草稿已保存，正式设定没有改动"),
                write: writeDraftIn,
                drop: () => commit((current) => ({ world: current, sim: null }), "已收起预演，正式设定没变"),
                close: () => setDraftOpen(false),
                refuse,
              }}
            />
          </aside>
        ) : (
          chosen !== null && (
            <aside className="world-side">
              <CardPanel
                doc={doc}
                era={shownEra}
                cards={cards}
                cardId={chosen}
                nextId={board.nextId}
                busy={busy}
                whatIf={whatIf}
                onWhatIf={setWhatIf}
                actions={panelActions}
                editor={
                  <CardEditor
                    key={chosen}
                    bookPath={bookPath}
                    cardId={chosen}
                    stamp={board.stamp}
                    cards={board.cards}
                    typed={typed.get(chosen)}
                    busy={busy}
                    onType={(name) =>
                      setTyped((now) => {
                        const next = new Map(now);
                        if (name === null) next.delete(chosen);
                        else next.set(chosen, name);
                        return next;
                      })
                    }
                    onSubmit={submitCard}
                  />
                }
              />
              <button type="button" className="world-side-close" onClick={() => setChosen(null)}>
                关上
              </button>
            </aside>
          )
        )}
      </div>
      {version && (
        <VersionBar
          version={version}
          busy={busy}
          onBack={() => setVersionShown(null)}
          onSwitch={() => {
            commit((current) => ({ world: switchBack(current!, shownEra, version.id) }), "已换回，刚才的样子也留着");
            setVersionShown(null);
          }}
        />
      )}
      {unfinished.has(shownEra) && tool.kind !== "draw" && (
        <div className="world-panel" role="group" aria-label="上一次还没画完">
          <p>上一次还没画完</p>
          <button
            type="button"
            onClick={() => {
              setTool(unfinished.get(shownEra)!);
              setUnfinished((map) => {
                const next = new Map(map);
                next.delete(shownEra);
                return next;
              });
            }}
          >
            接着画
          </button>
          <button
            type="button"
            onClick={() =>
              setUnfinished((map) => {
                const next = new Map(map);
                next.delete(shownEra);
                return next;
              })
            }
          >
            放弃
          </button>
        </div>
      )}
      {addForm && (
        <AddForm
          key={addForm.spot ? addForm.spot.join(",") : "none"}
          spot={addForm.spot}
          emptyMap={!hasPlace}
          cards={board.cards}
          busy={busy}
          onRecord={record}
          onClose={() => setAddForm(null)}
        />
      )}
      {backgroundOpen && (
        <BackgroundPanel
          base={doc.map.base}
          busy={busy}
          onBase={(base, notice) => commit((current) => ({ world: { ...structuredClone(current!), map: { ...current!.map, base } } }), notice)}
          onImport={(file) => void importPicture(file)}
          onClose={() => setBackgroundOpen(false)}
        />
      )}
      {enlarge && (
        <EnlargePanel
          doc={doc}
          value={enlarge}
          onChange={setEnlarge}
          busy={busy}
          onConfirm={(w, h) => {
            commit((current) => ({ world: enlargeCanvas(current!, w, h) }), "画布已扩大，已显示全图。");
            setEnlarge(null);
          }}
          onClose={() => setEnlarge(null)}
        />
      )}
      {road && (
        <RoadPanel
          doc={doc}
          eraId={shownEra}
          tieId={road}
          cards={cards}
          busy={busy}
          onMode={(mode) =>
            commit((current) => {
              const world = changeRoadMode(current!, road, shownEra, mode);
              // The panel follows the road's row in this era, which may have a new id.
              const was = current!.ties.find((t) => t.id === road)!;
              const now = world.ties.find(
                (t) => t.kind === "links" && t.mode === mode && t.from === was.from && t.to === was.to && inForce(t, shownEra, world.eras),
              );
              if (now) setRoad(now.id);
              return { world };
            }, "路线已更新")
          }
          onTakeOff={() => {
            commit((current) => ({ world: endRoad(current!, road, shownEra) }), "已拿下路线");
            setRoad(null);
          }}
          onSave={(change, notice) => commit((current) => ({ world: change(current!) }), notice)}
          onDraft={(title, op) => {
            startDraft(title, op);
            setRoad(null);
          }}
          onScale={setScaleFor}
          onLiftRule={(rule) => ruleStep(rule, { kind: "route", tie: road }, true)}
          onClose={() => setRoad(null)}
        />
      )}
      {terrainOpen && (
        <TerrainPanel
          doc={doc}
          eraId={shownEra}
          busy={busy}
          onDraw={(t) => setTool({ kind: "draw", tool: t, points: [], redo: [] })}
          onEdit={setShape}
          onRemove={(id) => commit((current) => ({ world: removeShape(current!, id, shownEra) }), "已从这一时代起移除")}
          onClose={() => setTerrainOpen(false)}
        />
      )}
      {propsOpen && (
        <PropsPanel
          key={propsFor ?? "all"}
          prop={propsFor}
          bookPath={bookPath}
          doc={doc}
          eraId={shownEra}
          cards={board.cards}
          busy={busy}
          onPlace={(moves) => commit((current) => ({ world: placeProps(current!, shownEra, moves) }), "道具已放好")}
          onPreview={setPropHints}
          onClose={() => {
            setPropsOpen(false);
            setPropsFor(null);
          }}
        />
      )}
      {shape && (
        <ShapePanel
          key={shape}
          doc={doc}
          eraId={shownEra}
          featureId={shape}
          busy={busy}
          cards={cards}
          onRename={(name) => commit((current) => ({ world: renameShape(current!, shape, shownEra, name) }), "名称已更新")}
          onTerritory={(place) => commit((current) => ({ world: setTerritory(current!, shape, shownEra, place) }), "范围已改")}
          onIcon={(icon) => commit((current) => ({ world: setShapeIcon(current!, shape, shownEra, icon) }), icon ? ICON_SAVED : ICON_RESET)}
          onLiftRule={(rule) => ruleStep(rule, { kind: "shape", feature: shape }, true)}
          onRemove={() => {
            commit((current) => ({ world: removeShape(current!, shape, shownEra) }), "已从这一时代起移除");
            setShape(null);
          }}
          onClose={() => setShape(null)}
        />
      )}
      {scaleFor !== null && (
        <ScalePanel
          key={scaleFor}
          doc={doc}
          eraId={shownEra}
          measured={scaleFor}
          cards={cards}
          busy={busy}
          onMeasure={() => {
            setScaleFor(null);
            setTool({ kind: "measure", first: null });
          }}
          onConfirm={(scale) => {
            commit((current) => ({ world: { ...structuredClone(current!), map: { ...current!.map, scale } } }), "比例尺和里程已更新");
            setScaleFor(null);
          }}
          onClose={() => setScaleFor(null)}
        />
      )}
      <nav className="world-eras" aria-label="时代">
        <EraStrip
          doc={doc}
          era={shownEra}
          cards={cards}
          canMove={canMove}
          onChoose={goToEra}
          onMove={onMoveEra}
          onDifferences={() => setDiff("after")}
          onVersion={setVersionShown}
        />
        {eraForm ? (
          <form
            className="world-era-form"
            onSubmit={(ev) => {
              ev.preventDefault();
              const form = eraForm;
              if (form.edit) commit((current) => ({ world: editEra(current!, shownEra, form.title, form.when, form.link || null) }), "时代已改");
              else
                commit((current) => {
                  const next = appendEra(current!, form.title, form.when, form.link || null);
                  return { world: next, next: next.eras[next.eras.length - 1].id };
                }, "新时代已记下");
              setEraForm(null);
            }}
          >
            <p>按故事里的先后接着记，和章节顺序无关。</p>
            {(
              [
                ["title", "时代名", 40],
                ["when", "故事年份", 20],
              ] as const
            ).map(([field, label, most]) => (
              <input
                key={field}
                aria-label={label}
                placeholder={label}
                maxLength={most}
                value={eraForm[field]}
                onChange={(e) => setEraForm({ ...eraForm, [field]: e.target.value })}
              />
            ))}
            {(weaveFacts.length > 0 || (eraForm.edit && eraForm.link)) && (
              <span className="world-era-link">
                <span aria-hidden="true">脉络事件</span>
                <select aria-label="关联脉络事件" value={eraForm.link} onChange={(e) => setEraForm({ ...eraForm, link: e.target.value })}>
                  {eraLinkChoices(weaveFacts, eraForm.edit ? eraForm.link : null).map((c) => (
                    <option key={c.value} value={c.value}>
                      {c.label}
                    </option>
                  ))}
                </select>
              </span>
            )}
            <button type="submit" disabled={!eraForm.title.trim() || busy}>
              {eraForm.edit ? "改好了" : "接在最后"}
            </button>
            <button type="button" onClick={() => setEraForm(null)}>
              取消
            </button>
          </form>
        ) : (
          <>
            <button type="button" disabled={busy} onClick={() => setEraForm({ title: "", when: "", edit: false, link: "" })}>
              ＋ 时代
            </button>
            <button
              type="button"
              disabled={busy}
              onClick={() => {
                const current = doc.eras.find((e) => e.id === shownEra)!;
                setEraForm({ title: current.title, when: current.when ?? "", edit: true, link: current.weaveFactIds[0] ?? "" });
              }}
            >
              修改
            </button>
          </>
        )}
      </nav>
    </div>
  );
}

/** The map on a canvas: drag to pan, wheel to zoom, a click (under 4 pixels of travel) goes to the tool. */
function MapCanvas(props: {
  doc: WorldDocument;
  eraId: string;
  cards: ReadonlyMap<number, BoardCard>;
  picture: CanvasImageSource | null;
  pictureError: string | null;
  sketch: { points: readonly Point[]; closed: boolean } | null;
  picked: number | null;
  dark: boolean;
  onClick: (at: Point) => void;
  onDoubleClick: (at: Point) => void;
  /** The vertex a press in select mode takes hold of, if any. */
  grabVertex: ((at: Point, k: number) => { feature: string; index: number } | null) | null;
  onVertexMoved: (feature: string, index: number, to: Point) => void;
  /** A spot to ring over the map, such as where a listed difference stands; the view moves to it near the edge. */
  mark: Point | null;
  /** A card opened from the list: the view moves to its spot, unringed. */
  goTo: { at: Point } | null;
  /** What changed from the era before, ringed for a while after stepping to an era. */
  changeMarks: readonly Point[] | null;
  /** Props the model suggests placing, at the points of their places. */
  suggestions: readonly { at: Point; label: string; ticked: boolean; stack: number }[] | null;
  supply: ReadonlyMap<number, string> | null;
  viewOut: { current: View };
}) {
  const {
    doc,
    eraId,
    cards,
    picture,
    pictureError,
    sketch,
    picked,
    dark,
    onClick,
    onDoubleClick,
    grabVertex,
    onVertexMoved,
    mark,
    goTo,
    changeMarks,
    suggestions,
    supply,
    viewOut,
  } = props;
  const [moving, setMoving] = useState<{ feature: string; index: number; to: Point } | null>(null);
  const panning = useRef<PanSnapshot | null>(null);
  // The view during a pan: frames are drawn straight from the pointer events, the state catches up on release.
  const panView = useRef<View | null>(null);
  const painted = usePaintedBackground(doc, eraId, dark);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [view, setView] = useState<View | null>(null);
  const drag = useRef<{ id: number; x: number; y: number; vx: number; vy: number; moved: boolean; vertex: { feature: string; index: number } | null } | null>(
    null,
  );

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const measure = () => setSize({ w: canvas.clientWidth, h: canvas.clientHeight });
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(canvas);
    return () => observer?.disconnect();
  }, []);

  // The whole map fits at first and whenever the canvas grows.
  const { width, height } = doc.map;
  useEffect(() => {
    if (!size.w || !size.h) return;
    const k = Math.min(size.w / width, size.h / height) * 0.96;
    setView({ k, x: (size.w - width * k) / 2, y: (size.h - height * k) / 2 });
  }, [size.w, size.h, width, height]);

  const shown = view ?? { k: 1, x: 0, y: 0 };
  viewOut.current = shown;
  const viewNow = useRef(shown);
  viewNow.current = shown;
  // Each mark and each opened card moves the view once: a later resize fits the
  // map again rather than going back to a spot that was brought into view before.
  const movedFor = useRef<{ mark: Point | null; goTo: { at: Point } | null }>({ mark: null, goTo: null });
  useEffect(() => {
    if (!mark || !size.w || movedFor.current.mark === mark) return;
    movedFor.current.mark = mark;
    const toward = viewToward(viewNow.current, size, mark);
    if (toward) setView(toward);
  }, [mark, size]);
  useEffect(() => {
    if (!goTo || !size.w || movedFor.current.goTo === goTo) return;
    movedFor.current.goTo = goTo;
    const toward = viewToward(viewNow.current, size, goTo.at);
    if (toward) setView(toward);
  }, [goTo, size]);

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx || !size.w) return;
    const ratio = window.devicePixelRatio || 1;
    // Resizing the backing store clears and reallocates it: only when the size changed.
    const w = Math.round(size.w * ratio);
    const h = Math.round(size.h * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const snapshot = panning.current;
    if (snapshot && snapshot.view.k === shown.k) {
      drawPanFrame(ctx, snapshot, panView.current ?? shown, ratio, dark);
      return;
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const moved = moving && doc.features.find((f) => f.id === moving.feature);
    const shownSketch = moved ? { points: moved.points.map((p, i) => (i === moving.index ? moving.to : p)), closed: moved.shape === "area" } : sketch;
    drawBoard(ctx, size.w, size.h, { doc, eraId, cards, picture, pictureError, painted, sketch: shownSketch, view: shown, picked, dark, supplyLabels: supply });
  });

  const toMap = (e: { clientX: number; clientY: number }): Point => {
    const rect = canvasRef.current!.getBoundingClientRect();
    return [(e.clientX - rect.left - shown.x) / shown.k, (e.clientY - rect.top - shown.y) / shown.k];
  };

  const down = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const vertex = grabVertex ? grabVertex(toMap(e), shown.k) : null;
    drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, vx: shown.x, vy: shown.y, moved: false, vertex };
  };
  const move = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(dx, dy) < 4) return;
    const ratio = window.devicePixelRatio || 1;
    const snap = (at: View) =>
      takePanSnapshot({ doc, eraId, cards, picture, pictureError, painted, sketch, view: at, picked, dark, supplyLabels: supply }, size.w, size.h, ratio);
    // The board is drawn once around the view; the pan then only shifts that drawing.
    if (!d.moved && !d.vertex) panning.current = snap(shown);
    d.moved = true;
    if (d.vertex) {
      const [x, y] = toMap(e);
      setMoving({ ...d.vertex, to: [clampTo(x, width), clampTo(y, height)] });
      return;
    }
    const next = { k: shown.k, x: d.vx + dx, y: d.vy + dy };
    const ctx = canvasRef.current?.getContext("2d");
    if (!panning.current || !ctx) {
      setView(next);
      return;
    }
    if (panOutgrown(panning.current, next)) panning.current = snap(next) ?? panning.current;
    panView.current = next;
    viewOut.current = next;
    drawPanFrame(ctx, panning.current, next, ratio, dark);
  };
  const endPan = () => {
    panning.current = null;
    const last = panView.current;
    panView.current = null;
    // The settled view is drawn whole again.
    setView((v) => last ?? (v ? { ...v } : v));
  };
  const up = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    drag.current = null;
    if (panning.current) endPan();
    if (d && d.id === e.pointerId && d.vertex && d.moved && moving) {
      setMoving(null);
      onVertexMoved(moving.feature, moving.index, moving.to);
      return;
    }
    if (!d || d.id !== e.pointerId || d.moved) return;
    const at = toMap(e);
    if (at[0] < 0 || at[1] < 0 || at[0] > width || at[1] > height) return;
    onClick([Math.round(at[0] * 10) / 10, Math.round(at[1] * 10) / 10]);
  };
  const wheel = (e: React.WheelEvent<HTMLCanvasElement>) => {
    const rect = canvasRef.current!.getBoundingClientRect();
    const cx = e.clientX - rect.left;
    const cy = e.clientY - rect.top;
    const k = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, shown.k * Math.exp(-e.deltaY / 500)));
    setView({ k, x: cx - ((cx - shown.x) * k) / shown.k, y: cy - ((cy - shown.y) * k) / shown.k });
  };

  const fit = () => {
    const k = Math.min(size.w / width, size.h / height) * 0.96;
    return { k, x: (size.w - width * k) / 2, y: (size.h - height * k) / 2 };
  };
  // Zooming by the buttons keeps the middle of the view where it is.
  const zoomBy = (factor: number) => {
    const k = Math.min(ZOOM_MAX, Math.max(Math.min(0.4, fit().k), shown.k * factor));
    const cx = size.w / 2;
    const cy = size.h / 2;
    setView({ k, x: cx - ((cx - shown.x) * k) / shown.k, y: cy - ((cy - shown.y) * k) / shown.k });
  };

  return (
    <div className="world-map-wrap">
      <canvas
        ref={canvasRef}
        className="world-map"
        role="img"
        aria-label="地图"
        data-zoom={shown.k.toFixed(3)}
        data-origin={`${shown.x.toFixed(1)},${shown.y.toFixed(1)}`}
        data-width={width}
        data-height={height}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={() => {
          drag.current = null;
          endPan();
          setMoving(null);
        }}
        onDoubleClick={(e) => {
          const at = toMap(e);
          onDoubleClick([Math.round(at[0] * 10) / 10, Math.round(at[1] * 10) / 10]);
        }}
        onWheel={wheel}
      />
      {mark && <MapMark at={mark} view={shown} />}
      {changeMarks?.map((at) => (
        <MapMark key={`${at[0]},${at[1]}`} at={at} view={shown} change />
      ))}
      {suggestions?.map((s, i) => (
        <span
          key={i}
          className={s.ticked ? "world-prop-hint is-ticked" : "world-prop-hint"}
          style={{ left: shown.x + s.at[0] * shown.k, top: shown.y + s.at[1] * shown.k, ["--stack" as string]: s.stack }}
          aria-hidden="true"
        >
          {s.ticked ? "✓ " : "○ "}
          {s.label}
        </span>
      ))}
      <div className="world-zoom" role="group" aria-label="缩放">
        <button type="button" aria-label="缩小" onClick={() => zoomBy(1 / 1.25)}>
          −
        </button>
        <button type="button" onClick={() => size.w && setView(fit())}>
          全图
        </button>
        <button type="button" aria-label="放大" onClick={() => zoomBy(1.25)}>
          ＋
        </button>
      </div>
    </div>
  );
}

const clampTo = (value: number, limit: number) => Math.round(Math.min(limit, Math.max(0, value)) * 10) / 10;

function EnlargePanel(props: {
  doc: WorldDocument;
  value: { w: string; h: string };
  onChange: (v: { w: string; h: string }) => void;
  busy: boolean;
  onConfirm: (w: number, h: number) => void;
  onClose: () => void;
}) {
  const { doc, value, onChange, busy, onConfirm, onClose } = props;
  const w = Number(value.w);
  const h = Number(value.h);
  const ok = value.w.trim() !== "" && value.h.trim() !== "" && canEnlarge(doc, w, h);
  const atMost = doc.map.width >= MAX_WIDTH && doc.map.height >= MAX_HEIGHT;
  return (
    <section className="world-panel" aria-label="扩大画布">
      <p>
        当前 {doc.map.width} × {doc.map.height}。向右、向下增加空间，已有位置、图片和比例尺保持不变。
      </p>
      <label>
        宽度
        <input inputMode="numeric" value={value.w} onChange={(e) => onChange({ ...value, w: e.target.value })} />
      </label>
      <label>
        高度
        <input inputMode="numeric" value={value.h} onChange={(e) => onChange({ ...value, h: e.target.value })} />
      </label>
      <small>{atMost ? "已达到最大尺寸。" : "最大 8000 × 5120，可只改一边。"}</small>
      <button type="button" disabled={!ok || busy} onClick={() => onConfirm(w, h)}>
        确认扩大
      </button>
      <button type="button" onClick={onClose}>
        取消
      </button>
    </section>
  );
}

/** A ring over the map where a listed difference stands. */
function MapMark({ at, view, change = false }: { at: Point; view: View; change?: boolean }) {
  return (
    <span
      className={change ? "world-map-mark world-change-mark" : "world-map-mark"}
      style={{ left: view.x + at[0] * view.k, top: view.y + at[1] * view.k }}
      aria-hidden="true"
    />
  );
}
