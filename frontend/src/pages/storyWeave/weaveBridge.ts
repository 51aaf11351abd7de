// The weave tab's side of the frame: the handshake, the messages it takes and
// sends, the pulls of the frame's latest snapshot, the full flush before
// leaving, and the settings it forwards. One bridge per editor mount.
import { api, errorText } from "../../bridge";
import type { WeaveRead } from "../../bridge/wireStoryWeave";
import { createWeaveSaveQueue, type WeaveSaveQueue, type WeaveStatus } from "../../bridge/weaveSaveQueue";
import type { AiProvider } from "../../bridge/wireAi";
import { isModuleOn } from "../../modules";
import { providerName } from "../../shell/aiMoney";
import { installTabShortcuts } from "../../shell/keys";
import { useAppStore } from "../../store/appStore";
import { sameDocument } from "../../storyWeave/model/compare";
import { checkPageDocument } from "../../storyWeave/page/check";
import type { Document } from "../../storyWeave/model/types";
import { archiveFor, dropArchive, keepArchive } from "./historyArchive";
import { installWeaveKeys } from "./weaveKeys";
import { createMaterialLinks } from "./materialLinks";
import { createPlanRelay, type PlanAccess } from "./planRelay";
import {
  acceptedType,
  acceptSnapshot,
  frameSource,
  hostRect,
  isRowPreference,
  MESSAGE_PREFIX,
  readRowPreference,
  ROW_PREFERENCE_KEY,
  type Identity,
  type Rect,
} from "./protocol";
import { weaveShortcuts } from "./weaveKeys";
import type { FrameHooks } from "./frameHooks";

export const PULL_FAILED = "没能读取故事脉络的最新修改，请等编辑器连接后再试。";
export const TAB_GONE = "当前打开的书变了，请重新打开故事脉络。";
export const IMPORT_REFUSED = "没能导入正文篇章，请关闭窗口后重试。";

/** The hooks the frame publishes on its window for the host. */
export type ImportMode = "ai" | "dirad" | null;

/** The frame's state as an import starts from it. */
export interface ImportBase {
  state: Document;
  clientVersion: number;
  revision: number;
}

export interface BridgeOptions {
  frame: HTMLIFrameElement;
  bookPath: string;
  bookRevision: number;
  sessionId: string;
  initial: WeaveRead<Document>;
  onReady: () => void;
  onStatus: (status: WeaveStatus) => void;
  onOpenScene: (episodeId: number, sceneId: string) => void;
  onViewInspiration: (id: number) => void;
  /** The frame asks for an import; the anchor is in the main window's coordinates. */
  onImportArcs: (mode: ImportMode, anchor: Rect | null) => void;
  planAccess: PlanAccess;
  /** The weave is still the current view of this book session, tab and draft. */
  isTabActive: () => boolean;
  /** The frame takes no input now (not ready, a book change, a host dialog). */
  isInert: () => boolean;
}

export interface WeaveBridge {
  flush: () => Promise<void>;
  flushPlan: () => Promise<void>;
  /** Pulls the frame's latest snapshot; throws the pull text while the frame is not connected. */
  arcImportBase: () => ImportBase;
  /** Hands the frame a document as one undoable step and queues its answer; equal documents change nothing. */
  applyArcImport: (document: Document, clientVersion: number) => void;
  resume: () => void;
  retry: () => Promise<void>;
  replaceSavedVersion: () => Promise<void>;
  copyableDraft: () => { text: string; current: boolean };
  /** Gives up the snapshot the book refused; leaving then no longer waits for it. */
  discard: () => void;
  /** Whether leaving now would lose work: asked before the window unloads. */
  holdsWork: () => boolean;
  queue: WeaveSaveQueue<Document>;
  dispose: () => void;
}

type Data = Record<string, unknown>;
const isData = (value: unknown): value is Data => typeof value === "object" && value !== null && !Array.isArray(value);

function effectiveTheme(): { theme: string; look: string } {
  const root = document.documentElement.dataset;
  return { theme: root.theme === "dark" ? "dark" : "light", look: root.look || "pure" };
}

/** The preferred provider; DeepSeek when none was chosen. */
export function preferredProvider(): AiProvider {
  return useAppStore.getState().prefs?.aiProvider === "openai" ? "openai" : "deepseek";
}

/** What the frame's planners may offer: the AI switch, the inspiration module and the provider's name. */
export function planConfigOf() {
  const prefs = useAppStore.getState().prefs;
  return { enabled: prefs?.aiEnabled !== false, inspiration: isModuleOn(prefs, "inspiration"), provider: providerName(preferredProvider()) };
}

/** The steps of a full flush; `pull` answers whether the frame had something newer. */
export interface FlushSteps {
  flushPlan: () => Promise<void>;
  pull: () => boolean;
  flushQueue: () => Promise<void>;
  keepHistory: () => void;
}

/**
 * Saves until the book holds the frame's latest document: plan drafts, a pull,
 * then the queue, the drafts and a pull again until a pull brings nothing
 * new; then the history is kept for a later frame. A failing step rejects.
 */
export async function fullFlush({ flushPlan, pull, flushQueue, keepHistory }: FlushSteps): Promise<void> {
  await flushPlan();
  pull();
  let fresh: boolean;
  do {
    await flushQueue();
    await flushPlan();
    fresh = pull();
  } while (fresh);
  keepHistory();
}

/** What the main window's navigation asks the frame to show first. */
function focusFields(): Data {
  const s = useAppStore.getState();
  const entry = s.history?.entries[s.history.index];
  if (!entry || entry.view !== "storyWeave") return {};
  const fields: Data = {};
  if (typeof entry.occurrenceId === "string") fields.focusOccurrence = entry.occurrenceId;
  if (typeof entry.eventId === "string") {
    fields.focusEvent = entry.eventId;
    if (typeof entry.planNodeId === "string") fields.focusPlanNode = entry.planNodeId;
  }
  return fields;
}

/** The init of a frame document: the queue's latest state, so a reloaded frame goes on from unsaved work. */
export function initPayload(current: { state: Document; clientVersion: number; revision: number }, bookPath: string, initial: WeaveRead<Document>): Data {
  const payload: Data = {
    state: current.state,
    revision: current.revision,
    clientVersion: current.clientVersion,
    ...effectiveTheme(),
    shortcuts: weaveShortcuts(),
    rowPreference: readRowPreference(bookPath),
    planConfig: planConfigOf(),
    inspirationEnabled: isModuleOn(useAppStore.getState().prefs, "inspiration"),
    // The materials module is not offered in this version.
    materialsEnabled: false,
    ...focusFields(),
  };
  if (initial.script !== undefined) {
    payload.unit = { name: "集" };
    payload.script = { ...initial.script, anchors: initial.pinnedChapters ?? [] };
  }
  return payload;
}

/** Posts the theme, look, shortcuts, module switches and navigation focus as the main window changes them; answers the removal. */
function followSettings(post: (type: string, payload: Data, to?: Window | null) => void, lookWindow: () => Window | null, reconfigure: () => void): () => void {
  const read = () => ({
    theme: effectiveTheme(),
    shortcuts: weaveShortcuts(),
    inspiration: isModuleOn(useAppStore.getState().prefs, "inspiration"),
    plan: planConfigOf(),
  });
  let sent = read();
  const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
  const changed = () => {
    const now = read();
    const before = sent;
    sent = now;
    if (!same(before.theme, now.theme)) post("theme", now.theme, lookWindow());
    if (!same(before.shortcuts, now.shortcuts)) post("shortcuts", { shortcuts: now.shortcuts });
    if (before.inspiration !== now.inspiration) post("inspiration-enabled", { enabled: now.inspiration });
    if (!same(before.plan, now.plan)) {
      reconfigure();
      post("plan-config", now.plan);
    }
  };
  const rootWatch = new MutationObserver(changed);
  rootWatch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "data-look"] });
  const off = useAppStore.subscribe((s, before) => {
    if (s.prefs !== before.prefs) changed();
    if (s.history === before.history) return;
    const entry = s.history?.entries[s.history.index];
    const was = before.history?.entries[before.history.index];
    if (entry?.view === "storyWeave" && typeof entry.eventId === "string" && entry !== was)
      post("focus-event", typeof entry.planNodeId === "string" ? { eventId: entry.eventId, planNodeId: entry.planNodeId } : { eventId: entry.eventId });
  });
  return () => {
    rootWatch.disconnect();
    off();
  };
}

/** The frame's window while it holds the live document, its tab shown or not: the look reaches it either way. */
function shownOrNot(frame: HTMLIFrameElement, live: globalThis.Document | null): Window | null {
  const win = frame.contentWindow;
  try {
    return live && win?.document === live ? win : null;
  } catch {
    // A frame on another document takes the look with its next init.
    return null;
  }
}

const importMode = (mode: unknown): ImportMode => (mode === "ai" || mode === "dirad" ? mode : null);

const relaySettings = () => ({ ...planConfigOf(), provider: preferredProvider() });

const frameBox = (frame: HTMLIFrameElement) => {
  const box = frame.getBoundingClientRect();
  return { left: box.left, top: box.top, clientLeft: frame.clientLeft, clientTop: frame.clientTop };
};

/**
 * Hands an import to the frame as one undoable step and queues the frame's
 * answer. Refused while the frame is gone or the weave moved on since the
 * base; a document the page check refuses never reaches the frame.
 */
export function handOver(
  at: { hooks: FrameHooks | null; identity: Identity; queue: WeaveSaveQueue<Document>; episodes: boolean },
  document: Document,
  clientVersion: number,
): void {
  const { hooks, identity, queue } = at;
  if (!hooks?.storyWeaveApplyArcImport || clientVersion !== queue.current().clientVersion) throw new Error(PULL_FAILED);
  if (sameDocument(document, queue.current().state)) return;
  if (!checkPageDocument(document, at.episodes)) throw new Error(IMPORT_REFUSED);
  let answer: unknown;
  try {
    answer = hooks.storyWeaveApplyArcImport({ ...identity, type: MESSAGE_PREFIX + "apply-arc-import", state: structuredClone(document), clientVersion });
  } catch {
    answer = null;
  }
  const snapshot = acceptSnapshot(answer, identity);
  if (!snapshot || snapshot.clientVersion !== clientVersion + 1 || !queue.update(snapshot)) throw new Error(IMPORT_REFUSED);
}

export function createWeaveBridge(options: BridgeOptions): WeaveBridge {
  const { frame, bookPath, bookRevision, sessionId, initial, isTabActive, isInert } = options;
  const identity: Identity = { bookId: bookPath, sessionId };
  const episodes = initial.script !== undefined;
  const source = new URL(frameSource(sessionId, episodes), window.location.href);
  const origin = source.origin;
  let disposed = false;
  let initSent: globalThis.Document | null = null;
  let live: globalThis.Document | null = null;
  let everLive = false;
  let lastStatus: WeaveStatus | null = null;
  const unbind: (() => void)[] = [];
  let frameBindings: (() => void)[] = [];

  const frameWindow = (): (Window & FrameHooks) | null => {
    const win = frame.contentWindow as (Window & FrameHooks) | null;
    if (!win || !isTabActive()) return null;
    try {
      return win.location.href === source.href ? win : null;
    } catch {
      return null;
    }
  };
  const liveWindow = () => {
    const win = frameWindow();
    return win && live && win.document === live ? win : null;
  };

  const post = (type: string, payload: Data = {}, to: Window | null = liveWindow()) => {
    if (disposed || !to) return;
    to.postMessage({ ...payload, bookId: bookPath, sessionId, type: MESSAGE_PREFIX + type }, origin);
  };

  const relay = createPlanRelay({ bookPath, access: options.planAccess, post: (type, payload) => post(type, payload), settings: relaySettings });

  const queue = createWeaveSaveQueue<Document>({
    initial,
    save: (expected, document) => {
      if (disposed || !isTabActive()) return Promise.reject(TAB_GONE);
      return api.storyWeaveSave(bookPath, expected, document);
    },
    onStatus: (status) => {
      if (disposed) return;
      lastStatus = status;
      options.onStatus(status);
      post("status", { ...status });
      if (status.status === "saved") supplement(status.clientVersion);
    },
  });

  // After a screenplay's save: which events the novel's tellings would add, for the supplement list.
  const supplement = (clientVersion: number) => {
    if (!episodes || !initial.script?.supplementIds.length) return;
    void api.storyWeaveDiradPreview(bookPath, queue.current().state).then(
      (preview) => {
        if (disposed || queue.current().clientVersion !== clientVersion) return;
        post("supplement", { clientVersion, eventIds: preview?.eventIds ?? [] });
      },
      () => {},
    );
  };

  const displayed = (win: FrameHooks | null, state: Document): unknown => {
    try {
      return win?.storyWeaveDocumentForDisplay?.(structuredClone(state)) ?? state;
    } catch {
      return state;
    }
  };

  const historyMatches = (history: unknown, win: FrameHooks | null): boolean => {
    const current = isData(history) && isData(history.current) ? history.current.document : undefined;
    if (typeof current !== "string") return false;
    try {
      return sameDocument(JSON.parse(current), displayed(win, queue.current().state));
    } catch {
      return false;
    }
  };

  const attach = () => {
    const win = frameWindow();
    if (disposed || !win || win.document === initSent) return;
    for (const off of frameBindings) off();
    frameBindings = [];
    live = null;
    relay.reset();
    initSent = win.document;
    const current = queue.current();
    const payload = initPayload(current, bookPath, initial);
    const history = archiveFor(bookPath, bookRevision, current.revision);
    if (history !== undefined && historyMatches(history, win)) payload.history = history;
    post("init", payload, win);
  };

  const markLive = (win: Window & FrameHooks) => {
    live = win.document;
    everLive = true;
    frameBindings.push(
      installWeaveKeys({
        frameDocument: win.document,
        hooks: win,
        identity,
        isLive: () => liveWindow() === win && !isInert() && !useAppStore.getState().bookChanging,
      }),
      installTabShortcuts(win.document),
    );
    if (lastStatus) post("status", { ...lastStatus });
    sendMaterialLinks();
    options.onReady();
  };

  const materials = createMaterialLinks({ bookPath, bookRevision, post: (links) => post("materials-links", { links }) });
  unbind.push(materials.dispose);
  const sendMaterialLinks = materials.send;

  const onMessage = (event: MessageEvent) => {
    const win = disposed ? null : frameWindow();
    const type = acceptedType(event, {
      origin,
      frameWindow: win ? frame.contentWindow : null,
      sessionId,
      bookId: bookPath,
      initSent: !!win && win.document === initSent,
      live: !!win && win.document === live,
      clientVersion: queue.current().clientVersion,
    });
    if (!type || !win) return;
    const data = event.data as Data;
    if (type === "ready") return attach();
    if (type === "initialized") return markLive(win);
    if (type.startsWith("plan-")) return relay.message(type, data, anchorOf(data.anchor));
    switch (type) {
      case "change": {
        const snapshot = acceptSnapshot(data, identity);
        if (snapshot) queue.update(snapshot);
        return;
      }
      case "row-preference":
        if (isInert() || useAppStore.getState().bookChanging || !isRowPreference(data.preference)) return;
        try {
          localStorage.setItem(ROW_PREFERENCE_KEY + bookPath, data.preference);
        } catch {
          // The page keeps its own value; a full storage only loses the memory.
        }
        return;
      case "open-scene":
        if (typeof data.episodeId === "number" && typeof data.sceneId === "string") options.onOpenScene(data.episodeId, data.sceneId);
        return;
      case "view-inspiration":
        if (typeof data.id === "number" && isModuleOn(useAppStore.getState().prefs, "inspiration")) options.onViewInspiration(data.id);
        return;
      case "import-arcs":
        return options.onImportArcs(importMode(data.mode), data.mode === "ai" ? anchorOf(data.anchor) : null);
      // The materials module is not offered.
      default:
        return;
    }
  };

  const anchorOf = (anchor: unknown): Rect => hostRect(frameBox(frame), anchor);

  const onLoad = () => {
    if (frameWindow()?.storyWeaveSnapshot) attach();
  };

  /** Takes the frame's latest snapshot into the queue; answers whether it was newer. */
  const pull = (): boolean => {
    // A tab in the background was pulled when the author left it, and its
    // hidden frame takes no input: only the queue is left to write.
    if (!everLive || !isTabActive()) return false;
    const win = liveWindow();
    if (!win?.storyWeaveSnapshot) throw new Error(PULL_FAILED);
    let answer: unknown;
    try {
      answer = win.storyWeaveSnapshot(identity);
    } catch (failure) {
      const text = errorText(failure);
      throw new Error(typeof failure === "string" || failure instanceof Error ? text : PULL_FAILED);
    }
    const snapshot = acceptSnapshot(answer, identity);
    if (!snapshot) throw new Error(PULL_FAILED);
    return queue.update(snapshot);
  };

  const flushPlan = async () => {
    const win = liveWindow();
    if (win?.storyWeaveFlushPlan) await win.storyWeaveFlushPlan(identity);
  };

  const keepHistory = () => {
    const win = liveWindow();
    if (!win || queue.hasUnsaved()) return;
    dropArchive();
    try {
      const history = win.storyWeaveHistoryArchive?.(identity);
      if (history && historyMatches(history, win)) keepArchive({ bookPath, bookRevision, revision: queue.current().revision, history });
    } catch {
      // Without a kept history the next frame starts an empty one.
    }
  };

  const flush = () => (disposed ? Promise.resolve() : fullFlush({ flushPlan, pull, flushQueue: queue.flush, keepHistory }));

  const holdsWork = () => {
    if (queue.hasUnsaved()) return true;
    try {
      pull();
    } catch {
      return true;
    }
    if (queue.hasUnsaved()) return true;
    try {
      return liveWindow()?.storyWeaveHasPendingPlan?.(identity) === true;
    } catch {
      return true;
    }
  };

  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (disposed || queue.isDiscarded() || !holdsWork()) return;
    event.preventDefault();
    event.returnValue = "";
  };

  const arcImportBase = (): ImportBase => {
    if (disposed || !everLive || !liveWindow()) throw new Error(PULL_FAILED);
    return (pull(), queue.current());
  };

  const applyArcImport = (document: Document, clientVersion: number) =>
    handOver({ hooks: disposed ? null : liveWindow(), identity, queue, episodes }, document, clientVersion);

  unbind.push(followSettings(post, () => shownOrNot(frame, live), relay.reconfigure));

  window.addEventListener("message", onMessage);
  window.addEventListener("beforeunload", onBeforeUnload);
  frame.addEventListener("load", onLoad);
  unbind.push(() => window.removeEventListener("message", onMessage));
  unbind.push(() => window.removeEventListener("beforeunload", onBeforeUnload));
  unbind.push(() => frame.removeEventListener("load", onLoad));
  onLoad();

  const draftText = () => JSON.stringify(queue.current().state, null, 2);

  return {
    flush,
    flushPlan,
    arcImportBase,
    applyArcImport,
    resume: sendMaterialLinks,
    retry: async () => {
      pull();
      await queue.retry();
      await flush();
    },
    replaceSavedVersion: async () => {
      pull();
      await queue.replaceSavedVersion();
      await flush();
    },
    copyableDraft: () => {
      let current = true;
      try {
        pull();
      } catch {
        current = false;
      }
      return { text: draftText(), current };
    },
    discard: () => queue.discard(),
    holdsWork,
    queue,
    dispose: () => {
      relay.reset();
      disposed = true;
      queue.dispose();
      for (const off of [...unbind, ...frameBindings]) off();
      frameBindings = [];
    },
  };
}
