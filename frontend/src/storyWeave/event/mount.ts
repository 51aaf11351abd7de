// Binds the event page to the weave page: documents it hands over pass the
// page's check and become one step of the edit history (typing joins one
// step per field), and every outside change reloads its working copy.
import "./event.css";
import type { Document } from "../model/types";
import type { Page } from "../page/page";
import { textClash } from "../page/shell";
import { createGodMode, type GodMode } from "../god/dialog";
import type { EditorHost, SceneEditor } from "./core";
import { createSceneEditor } from "./editor";

/** Hands a document from the event page to the weave page; false leaves the weave unchanged. */
export function applyFromEventPage(page: Page, document: Document, field?: HTMLElement): boolean {
  if (!page.history.active || page.shell.composing || !page.check(document)) return false;
  const text = JSON.stringify(document);
  if (textClash(text)) return false;
  if (field) {
    page.load(structuredClone(document));
    page.redraw();
    page.textInput(field);
    return true;
  }
  const start = page.startOperation();
  page.load(structuredClone(document));
  page.redraw();
  page.recordOperation(start);
  return true;
}

export function mountEventPage(page: Page, extra: Partial<EditorHost> = {}): SceneEditor {
  const app = page.el("weave-event-page");
  const deck = page.el("weave-deck");
  // Its edits reach the history through apply, not as clicks of the deck.
  app.setAttribute("data-no-operation", "");
  app.setAttribute("aria-label", "事件编辑");
  let applying = false;
  const host: EditorHost = {
    allocate: (kind) => page.newId(kind),
    history: (action) => page.applyHistoryAction(action),
    send: (message) => page.send(message),
    read: () => JSON.parse(page.documentText()) as Document,
    visible: (on) => {
      deck.inert = on;
      page.el("weave-toolbar").inert = on;
      page.el("weave-root").classList.toggle("editing-event", on);
      if (on) {
        page.el("weave-inspector").hidden = true;
        page.el("weave-event-menu").hidden = true;
      } else {
        page.redraw();
        // Back on the weave, what was picked before is shown again.
        const picked = page.model.view.selection;
        if (picked) page.select(picked, { announce: false });
      }
    },
    apply: (document, field) => {
      applying = true;
      try {
        return applyFromEventPage(page, document, field);
      } finally {
        applying = false;
      }
    },
    historyButtons: () => ({ undo: page.el("weave-undo") as HTMLButtonElement, redo: page.el("weave-redo") as HTMLButtonElement }),
    ...extra,
  };
  const god = mountGodMode(page, host, () => editor);
  host.route = (event, sceneId, stored) => {
    const scene = event.scenes.find((x) => x.id === sceneId);
    if (!scene) return;
    god.configure({ enabled: page.model.flags.aiEnabled });
    god.open(
      {
        eventId: event.id,
        eventTitle: event.title,
        sceneId,
        sceneName: scene.name,
        opening: scene.opening,
        ending: scene.ending,
        beats: scene.beats.map((b) => b.text),
      },
      stored,
    );
  };
  const editor = createSceneEditor(app, host);
  page.openEvent = (id, sceneId, beatId) => {
    if (page.busy() || editor.busy() || god.opened()) return;
    const fact = page.model.events.get(id);
    if (!fact) return;
    const top = fact.parentId ?? id;
    editor.open(top, sceneId ?? (fact.parentId ? id : null), beatId ?? null);
  };
  page.onRedraw(() => {
    if (applying || !editor.active()) return;
    if (page.documentText() !== editor.known) editor.refresh();
    else editor.refreshUndo();
  });
  // An undo or redo sets the weave's history buttons only after its redraw: the page's copies follow each change.
  const mirror = new MutationObserver(() => editor.active() && editor.refreshUndo());
  for (const id of ["weave-undo", "weave-redo"]) mirror.observe(page.el(id), { attributes: true, attributeFilter: ["disabled", "title"] });
  page.setHostAction("event-back", () => editor.back());
  return editor;
}

function mountGodMode(page: Page, host: EditorHost, editor: () => SceneEditor): GodMode {
  const root = page.el("weave-god-mode");
  root.setAttribute("data-no-operation", "");
  const god = createGodMode(root, {
    send: (message) => page.send(message),
    read: host.read,
    allocate: (kind) => page.newId(kind),
    apply: (document) => host.apply(document),
    applied: (sceneId) => editor().applied(sceneId),
    shown: (open) => {
      page.el("weave-event-page").inert = open;
    },
  });
  page.shell.hostMessageListeners.push((message) => {
    if (message.type === "story-weave:plan-config") god.configure(message);
    else if (typeof message.type === "string" && message.type.startsWith("story-weave:plan-")) god.handleMessage(message);
  });
  page.shell.plan = { flush: () => god.flush(), pending: () => god.hasUnsaved() };
  return god;
}
