// The page's shared gestures: the selection's painting and announcements,
// the rectangle, Escape, the focused-card toggle and the delete request of
// the host's keys, and the event menu of the bars.
import type { Selection, WeavePage } from "../page/context";
import { pick, replace, toggle } from "../page/selection";
import { mountRelations } from "../relations";
import { deleteReadingSelection } from "../reading/index";
import { mountDeletionControls } from "../world/split/controls";
import { mountEventMenu, type EventMenu } from "../world/split/menu";
import { mountTimelineView } from "../world/split/timelineView";
import { mountAutoScroll } from "./autoscroll";
import { planClick, type ClickOutcome } from "./clicks";
import { mountMarquee } from "./marquee";
import "./gestures.css";

export interface Gestures {
  /** Runs a host key action: "toggle-selection" or "delete-chapter-child"; answers whether it acted. */
  action(name: string): boolean;
  /** Paints the selection on the cards now drawn. */
  paint(): void;
}

let mounted: Gestures | null = null;

/** The host key actions routed to the gestures (the shell's history hook calls this). */
export function gestureAction(name: string): boolean {
  return mounted?.action(name) ?? false;
}

const inTextField = (el: Element | null) =>
  !!el && ((el as HTMLElement).isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName) || !!el.closest("[data-text-field]"));

/** Marks the tellings of selected events and scenes as related, and the internal timeline's clips; the zones paint their own cards. */
function paintSelection(page: WeavePage, selection: Selection | null): void {
  const events = page.model.events;
  const facts = new Set(selection?.type === "fact" ? selection.ids : []);
  // Nothing selected: only what is marked is unmarked (this runs after every redraw of the deck).
  if (facts.size === 0) {
    for (const el of document.querySelectorAll("[data-occ].is-related")) el.classList.remove("is-related");
    for (const clip of document.querySelectorAll("[data-internal-timeline] [data-scene].is-selected")) clip.classList.remove("is-selected");
    return;
  }
  const told = new Map(page.model.parts.flatMap((p) => p.occurrences.map((o) => [o.id, o.factId] as const)));
  for (const el of document.querySelectorAll<HTMLElement>("[data-occ]")) {
    const record = told.get(el.dataset.occ!);
    el.classList.toggle("is-related", !!record && (facts.has(record) || facts.has(events.get(record)?.parentId ?? "")));
  }
  for (const clip of document.querySelectorAll<HTMLElement>("[data-internal-timeline] [data-scene]"))
    clip.classList.toggle("is-selected", facts.has(clip.dataset.scene!));
}

export function mountGestures(page: WeavePage): Gestures {
  const menu: EventMenu = mountEventMenu(page);
  const marquee = mountMarquee(page);
  const relations = mountRelations(page);
  const paint = () => paintSelection(page, page.model.view.selection);

  // Every selection goes through the page; paint each one, and repaint what
  // the zones draw afresh.
  page.onSelect(() => {
    paint();
    relations.refresh();
  });
  let queued = false;
  const deck = document.getElementById("weave-deck") ?? document.body;
  const redrawn = new MutationObserver(() => {
    if (queued) return;
    queued = true;
    queueMicrotask(() => {
      queued = false;
      paint();
      // Painting writes texts into the deck: those changes are not a redraw,
      // and answering them would paint for ever.
      redrawn.takeRecords();
    });
  });
  redrawn.observe(deck, { childList: true, subtree: true });

  const focusedCard = () => {
    const el = document.activeElement as HTMLElement | null;
    if (!el) return null;
    const scene = el.closest<HTMLElement>("[data-scene]")?.dataset.scene;
    if (scene) return { type: "fact" as const, id: scene };
    const fact = el.closest<HTMLElement>(".sw-bar[data-fact]")?.dataset.fact;
    if (fact) return { type: "fact" as const, id: fact };
    const telling = el.closest<HTMLElement>("[data-occ]")?.dataset.occ;
    return telling ? { type: "occurrence" as const, id: telling } : null;
  };

  const action = (name: string): boolean => {
    if (page.busy() || menu.isOpen()) return false;
    const card = focusedCard();
    if (name === "toggle-selection") {
      if (!card) return false;
      page.select(toggle(page.model.view.selection, card.type, card.id));
      return true;
    }
    if (name === "delete-chapter-child") {
      if (!card || card.type !== "fact") return deleteReadingSelection(page);
      const anchor = document.activeElement as HTMLElement;
      menu.requestDelete("fact", card.id, anchor);
      return true;
    }
    return false;
  };

  // Scene markers and modified clicks on bars follow the click rules here;
  // a plain click on a bar stays the world zone's (it selects the bar alone
  // and opens the event page).
  let pressSelection: Selection | null = null;
  document.addEventListener("pointerdown", () => (pressSelection = page.model.view.selection), true);
  const commit = (outcome: ClickOutcome) => {
    if (outcome.op === "none") return;
    const current = page.model.view.selection;
    const next =
      outcome.op === "toggle"
        ? toggle(current, outcome.type, outcome.id)
        : outcome.op === "pick"
          ? pick(pressSelection, outcome.type, outcome.id)
          : replace(outcome.type, [outcome.id]);
    page.select(next, { delay: outcome.inspector === "delayed", settle: outcome.waitMs > 0 });
  };
  document.addEventListener(
    "click",
    (e) => {
      const target = e.target as HTMLElement;
      const bar = target.closest<HTMLElement>(".sw-bar[data-fact]");
      if (!bar || page.busy()) return;
      const sceneId = target.closest<HTMLElement>("[data-scene]")?.dataset.scene ?? null;
      const shift = e.shiftKey;
      const control = e.ctrlKey || e.metaKey;
      if (!sceneId && !shift && !control) return;
      const sel = pressSelection;
      const selectedIds = sel?.type === "fact" ? sel.ids : [];
      const id = sceneId && !control && !shift ? sceneId : bar.dataset.fact!;
      const outcome = planClick({
        target: sceneId && !control && !shift ? "scene" : "bar",
        id,
        shift,
        control,
        detail: e.detail,
        onlySelected: selectedIds.length === 1 && selectedIds[0] === id,
        scene: sceneId ? { id: sceneId, selected: selectedIds.includes(sceneId) } : null,
        eventSelection: sel?.type === "fact",
      });
      e.stopPropagation();
      e.preventDefault();
      commit(outcome);
    },
    true,
  );

  document.addEventListener("contextmenu", (e) => {
    const target = e.target as HTMLElement;
    const bar = target.closest<HTMLElement>(".sw-bar[data-fact]");
    if (!bar || page.busy()) return;
    e.preventDefault();
    const scene = target.closest<HTMLElement>("[data-scene]")?.dataset.scene ?? null;
    menu.open(bar, scene, e.clientX, e.clientY);
  });

  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || e.defaultPrevented) return;
    if (menu.close(true)) return;
    if (marquee.cancel()) return;
    if (relations.closePanel()) return;
    if (page.busy() || inTextField(e.target as Element)) return;
    if (page.model.view.selection) page.select(null);
  });

  mountTimelineView(page, menu);
  mountDeletionControls(page, menu);
  mountAutoScroll(page);
  page.setHostAction("toggle-selection", () => action("toggle-selection"));
  page.setHostAction("delete-chapter-child", () => action("delete-chapter-child"));
  mounted = { action, paint };
  return mounted;
}
