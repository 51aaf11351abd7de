// The page object the zones receive, and the listeners that make every author
// action inside the deck one operation of the edit history.
import { PageHistory } from "../history/operations";
import type { OperationStart, WeavePage } from "./context";
import type { Shell } from "./shell";

/** Elements whose events are not operations of their own. */
const OUTSIDE_OPERATIONS = "[data-no-operation], .weave-history, [data-inline-box], [data-text-field]";
const OPERATION_EVENTS = ["click", "dblclick", "submit", "change", "pointerup"] as const;

export interface Page extends WeavePage {
  readonly shell: Shell;
  readonly history: PageHistory;
}

export function createPage(shell: Shell, doc: Document): Page {
  const undo = shell.el("weave-undo") as HTMLButtonElement;
  const redo = shell.el("weave-redo") as HTMLButtonElement;
  const scroller = doc.scrollingElement ?? doc.documentElement;
  const history = new PageHistory(shell, {
    top: () => scroller.scrollTop,
    scrollTo: (top) => {
      scroller.scrollTop = top;
    },
    buttons: (canUndo, canRedo) => {
      undo.disabled = !canUndo;
      redo.disabled = !canRedo;
    },
  });
  const closeMenus = () => {
    shell.el("weave-event-menu").hidden = true;
    for (const zone of shell.zones.values()) zone.closeMenus?.();
  };
  const page: Page = {
    shell,
    history,
    get model() {
      return shell.model;
    },
    get episodes() {
      return shell.episodes;
    },
    el: (id) => shell.el(id),
    report: (text, announcementOnly) => shell.report(text, announcementOnly),
    newId: (kind) => shell.newId(kind),
    register: (name, zone) => shell.register(name, zone),
    redraw: (name) => shell.redraw(name),
    select: (next, options) => shell.select(next, options),
    showWhenSettled: (show) => shell.showWhenSettled(show),
    onRedraw: (listener) => {
      shell.redrawListeners.push(listener);
    },
    onSelect: (listener) => {
      shell.selectListeners.push(listener);
    },
    startOperation: () => history.startOperation(),
    recordOperation: (start: OperationStart, options) => history.recordOperation(start, options),
    busy: () => shell.busy(),
    setDragging: (on) => shell.setDragging(on),
    openEvent: () => undefined,
    send: (message) => shell.send(message),
    setPending: (name, source) => shell.setPending(name, source),
    setDragHold: (hold) => shell.setDragHold(hold),
    documentText: () => shell.documentText(false),
    load: (document) => shell.load(document),
    setDisplayNormaliser: (normalise) => {
      shell.normalise = normalise;
    },
    check: (document) => shell.check(document),
    textInput: (field) => history.textInput(field, shell.composing),
    viewEdit: (kind, release) => history.viewEdit(kind, release),
    dateStep: (field) => history.dateStep(field),
    applyHistoryAction: (action) => {
      if (action === "undo" || action === "redo") return history.apply(action, closeMenus);
      return shell.hostActions.get(action)?.() ?? false;
    },
    zoneOf: (name) => shell.zones.get(name),
    keepView: (keeper) => {
      shell.viewKeepers.push(keeper);
    },
    setHostAction: (action, handler) => {
      if (handler) shell.hostActions.set(action, handler);
      else shell.hostActions.delete(action);
    },
  };
  undo.addEventListener("click", () => page.applyHistoryAction("undo"));
  redo.addEventListener("click", () => page.applyHistoryAction("redo"));
  listen(shell, history, doc);
  return page;
}

function listen(shell: Shell, history: PageHistory, doc: Document): void {
  const root = shell.el("weave-root");
  let open: OperationStart | null = null;
  const finish = () => {
    const start = open;
    open = null;
    if (!start) return;
    const target = lastTarget;
    const viewOnly = target?.closest("[data-view-only]") !== null && target !== null;
    const keepView = viewOnly || (target?.closest("[data-keep-view]") ?? null) !== null;
    history.recordOperation(start, { keepView, viewOnly });
  };
  let lastTarget: Element | null = null;
  const begin = (event: Event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !root.contains(target) || shell.dragging || !history.active) return;
    if (target.closest(OUTSIDE_OPERATIONS)) return;
    if (event.type === "click" && target.closest("[data-select-only]")) return;
    if (event.type === "keydown") {
      const key = (event as KeyboardEvent).key;
      if ((key !== "ArrowLeft" && key !== "ArrowRight") || !target.closest("[data-arrow-operation]")) return;
    }
    if (open) finish();
    lastTarget = target;
    open = history.startOperation();
    // Handlers may stop the event before it bubbles to the window.
    setTimeout(finish, 0);
  };
  for (const type of [...OPERATION_EVENTS, "keydown"]) {
    doc.addEventListener(type, begin, true);
    doc.defaultView?.addEventListener(type, finish);
  }
  doc.addEventListener("dblclick", () => shell.cancelClearing(), true);
  doc.addEventListener("compositionstart", () => {
    shell.composing = true;
  });
  // Caught on the way down: a field's own handler of the end already finds the composition over.
  doc.addEventListener(
    "compositionend",
    () => {
      shell.composing = false;
      history.publishTyped();
    },
    true,
  );
  doc.addEventListener(
    "input",
    (event) => {
      const field = event.target instanceof HTMLElement ? event.target : null;
      if (!field?.closest("#weave-inspector [data-text-field]") || field.closest("[data-new-unit]")) return;
      history.textInput(field, shell.composing || (event as InputEvent).isComposing === true);
    },
    true,
  );
  doc.addEventListener("focusout", (event) => {
    if (event.target instanceof HTMLElement) history.fieldLeft(event.target);
  });
}
