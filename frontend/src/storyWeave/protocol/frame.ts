// The frame's side of the protocol with its host: the handshake, the host's
// messages and the window hooks the host calls directly.
import { sameDocument } from "../model/compare";
import type { Document } from "../model/types";
import type { Page } from "../page/page";
import { takeImportInit, takeSupplement } from "../page/importButtons";
import { applyTheme, readShortcuts, showShortcuts } from "../page/look";
import { acceptedMessage, checkedInit, rowPreference, type FrameIdentity } from "./accept";

export const NOT_IN_FRAME = "请从书稿打开故事脉络。";
export const BAD_INIT = "无法载入此书的故事脉络。";
export const DRAW_FAILED = "无法打开故事脉络编辑器。";

type Identity = { bookId?: unknown; sessionId?: unknown } | null | undefined;

export interface Frame {
  identity: FrameIdentity;
  handle(event: MessageEvent): void;
}

function showLoad(doc: globalThis.Document, text: string): void {
  const load = doc.getElementById("weave-load");
  if (load) {
    load.textContent = text;
    load.hidden = false;
  }
}

/** Starts the page from a checked init; answers false when it did not bind. */
function start(page: Page, message: Record<string, unknown>, doc: globalThis.Document): boolean {
  const init = checkedInit(message);
  if (!init) {
    showLoad(doc, BAD_INIT);
    return false;
  }
  const shell = page.shell;
  const flags = shell.model.flags;
  shell.bookId = init.bookId;
  flags.pictures = message.inspirationEnabled !== false;
  flags.materials = message.materialsEnabled === true;
  flags.unitWord = init.episodes ? "集" : "章";
  shell.script = message.script;
  flags.rowPreference = rowPreference(message.rowPreference);
  const normalised = shell.normalise(init.state);
  const archive = message.history as { current?: { document?: unknown } } | undefined;
  let kept: Document | null = null;
  if (archive && typeof archive.current?.document === "string") {
    try {
      const candidate = JSON.parse(archive.current.document) as Document;
      if (shell.check(candidate) && sameDocument(candidate, normalised)) kept = candidate;
    } catch {
      kept = null;
    }
  }
  // A posted message arrives as the frame's own copy: nothing else holds its document.
  shell.load(kept ?? normalised, true);
  shell.clientVersion = shell.publishedVersion = init.clientVersion;
  shell.committedText = kept ? (archive!.current!.document as string) : shell.documentText(false);
  if (!page.history.reset(kept ? archive : undefined) && kept) {
    shell.load(normalised);
    shell.committedText = shell.documentText(false);
    page.history.reset();
  }
  configure(page, message);
  shell.showSaveStatus("saved");
  const root = shell.el("weave-root");
  // On a page the browser lays out, the zones are drawn in a task after this
  // one: checking and loading a big weave and drawing it are two long tasks, not one.
  const later = doc.documentElement.clientHeight > 0;
  doc.getElementById("weave-load")!.hidden = true;
  root.hidden = false;
  afterYield(later, () => draw(page, message, root));
  return true;
}

/** Runs `next` in a task of its own when `later`, once the browser had its turn; else at once. */
function afterYield(later: boolean, next: () => void): void {
  if (!later) return next();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    next();
  };
  channel.port2.postMessage(null);
}

/** Draws the opened page and tells the host it is live. */
function draw(page: Page, message: Record<string, unknown>, root: HTMLElement): void {
  const shell = page.shell;
  const flags = shell.model.flags;
  try {
    flags.opening = true;
    shell.redraw();
  } catch {
    root.hidden = true;
    showLoad(root.ownerDocument, DRAW_FAILED);
    return;
  } finally {
    flags.opening = false;
  }
  focus(page, message);
  shell.send({ type: "story-weave:initialized", clientVersion: shell.clientVersion });
}

function configure(page: Page, message: Record<string, unknown>): void {
  const shell = page.shell;
  const flags = shell.model.flags;
  flags.shortcuts = readShortcuts(message.shortcuts, flags.shortcuts);
  showShortcuts(shell.el("weave-undo"), shell.el("weave-redo"), flags.shortcuts);
  const plan = message.planConfig as { enabled?: unknown; available?: unknown } | undefined;
  flags.aiEnabled = plan?.enabled !== false;
  flags.planAvailable = plan?.available === true;
  takeImportInit(page, message);
  applyTheme(shell.el("weave-root").ownerDocument.documentElement, message.theme, message.look);
}

function focus(page: Page, message: Record<string, unknown>): void {
  const zones = page.shell.zones;
  if (typeof message.focusOccurrence === "string" && zones.get("reading")?.reveal?.("occurrence", message.focusOccurrence)) return;
  if (typeof message.focusEvent === "string" && page.model.events.has(message.focusEvent)) {
    zones.get("world")?.reveal?.("event", message.focusEvent);
    if (typeof message.focusPlanNode === "string") page.openEvent(message.focusEvent);
  }
}

function onHostMessage(page: Page, message: Record<string, unknown>): void {
  const shell = page.shell;
  const flags = shell.model.flags;
  switch (message.type) {
    case "story-weave:status": {
      const v = message.clientVersion;
      if (Number.isSafeInteger(v) && (v as number) < shell.clientVersion) return;
      shell.showSaveStatus(String(message.status), typeof message.error === "string" ? message.error : undefined);
      return;
    }
    case "story-weave:theme":
      applyTheme(shell.el("weave-root").ownerDocument.documentElement, message.theme, message.look);
      return;
    case "story-weave:shortcuts":
      flags.shortcuts = readShortcuts(message.shortcuts, flags.shortcuts);
      showShortcuts(shell.el("weave-undo"), shell.el("weave-redo"), flags.shortcuts);
      shell.redraw();
      return;
    case "story-weave:inspiration-enabled":
      flags.pictures = message.enabled !== false;
      shell.redraw();
      return;
    case "story-weave:materials-enabled":
      flags.materials = message.enabled === true;
      if (!flags.materials) shell.el("weave-event-menu").hidden = true;
      shell.redraw();
      return;
    case "story-weave:materials-links": {
      if (Array.isArray(message.links)) {
        const links = message.links.filter((l) => typeof l?.target === "string" && l.target.startsWith("event:"));
        // The host sends the links once the page is live, mostly the same (none): a big weave is not drawn again for them.
        if (JSON.stringify(links) === JSON.stringify(flags.materialsLinks)) return;
        flags.materialsLinks = links;
      }
      shell.redraw();
      return;
    }
    case "story-weave:focus-event":
      if (typeof message.eventId === "string" && page.model.events.has(message.eventId)) {
        shell.zones.get("world")?.reveal?.("event", message.eventId);
        if (typeof message.planNodeId === "string") page.openEvent(message.eventId);
      }
      return;
    case "story-weave:plan-config": {
      flags.aiEnabled = message.enabled !== false;
      shell.redraw();
      break;
    }
    case "story-weave:supplement":
      takeSupplement(page, message, shell.clientVersion);
      break;
    default:
      break;
  }
  for (const listener of shell.hostMessageListeners) listener(message);
}

const matches = (page: Page, identity: Identity) =>
  identity?.bookId === page.shell.bookId && identity?.sessionId === page.shell.sessionId && page.shell.bookId !== null;

/** The eight direct calls, as properties of the window that cannot be overwritten. */
export function publishHooks(win: Window, page: Page): void {
  const shell = page.shell;
  const hooks: Record<string, (...args: never[]) => unknown> = {
    storyWeaveSnapshot: (identity: Identity) => (matches(page, identity) ? shell.snapshot() : null),
    storyWeaveFlushPlan: () => shell.plan.flush(),
    storyWeaveHasPendingPlan: () => shell.plan.pending(),
    storyWeaveApplyArcImport: (request: Identity & { type?: unknown; state?: unknown; clientVersion?: unknown }) => applyImport(page, request),
    storyWeaveDocumentForDisplay: (document: Document) => shell.normalise(document),
    storyWeaveSetWorldControl: (identity: Identity, pressed: boolean | null) => {
      if (matches(page, identity)) shell.worldControl(pressed === true ? true : pressed === false ? false : null);
    },
    storyWeaveHistoryAction: (identity: Identity, action: string) => matches(page, identity) && page.applyHistoryAction(action),
    storyWeaveHistoryArchive: (identity: Identity) => (matches(page, identity) ? page.history.archive() : null),
  };
  for (const [name, value] of Object.entries(hooks)) Object.defineProperty(win, name, { value, writable: false, configurable: false, enumerable: false });
}

function applyImport(page: Page, request: Identity & { type?: unknown; state?: unknown; clientVersion?: unknown }) {
  const shell = page.shell;
  if (!request || request.type !== "story-weave:apply-arc-import" || !matches(page, request)) return null;
  if (!page.history.active || shell.busy() || !shell.check(request.state)) return null;
  const start = page.history.startOperation();
  shell.commit(undefined, true);
  if (request.clientVersion !== shell.clientVersion) {
    page.history.current = null;
    return null;
  }
  shell.load(structuredClone(request.state) as Document);
  const view = shell.model.view;
  view.worldView = null;
  view.factZoom = 0;
  view.readMode = "chapters";
  view.readScale = 1;
  shell.redraw();
  page.history.recordOperation(start);
  shell.commit();
  // The host queues the snapshot answered here; no change message repeats it.
  shell.publishedVersion = shell.clientVersion;
  return { bookId: shell.bookId, sessionId: shell.sessionId, state: JSON.parse(shell.committedText), clientVersion: shell.clientVersion };
}

/** Binds the page to its host; answers null when opened outside a frame. */
export function connectFrame(win: Window, page: Page, sessionId: string | null): Frame | null {
  const doc = win.document;
  const parent = win.parent && win.parent !== win ? win.parent : null;
  const origin = win.location.origin;
  if (!sessionId || !parent || origin === "null") {
    showLoad(doc, NOT_IN_FRAME);
    return null;
  }
  const identity: FrameIdentity = { origin, parent, sessionId, bookId: null };
  const frame: Frame = {
    identity,
    handle(event) {
      const message = acceptedMessage(event, identity);
      if (!message) return;
      if (message.type === "story-weave:init") {
        if (start(page, message, doc)) identity.bookId = page.shell.bookId;
        return;
      }
      onHostMessage(page, message);
    },
  };
  win.addEventListener("message", (event) => frame.handle(event));
  publishHooks(win, page);
  parent.postMessage({ type: "story-weave:ready", sessionId }, origin);
  return frame;
}
