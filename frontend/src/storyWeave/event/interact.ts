// The event page's controls: tool row, canvas clicks, typing, forms, menus,
// edge drags and keys, each turned into an edit of the working copy.
import type { BookEvent } from "./book";
import { sceneOfBeat, sceneOrder } from "./book";
import { addBeat, moveBeat, setBeatText } from "./beats";
import type { Core } from "./core";
import { placeCanvas } from "./canvas";
import { closePop, confirmDelete, openDuration } from "./popovers";
import { bindRelations, relateFromScene } from "./relbind";
import { bindSort } from "./sort";
import { openInfo } from "./infoForm";
import { addScene, moveSceneStart, splitScene, TEXTS } from "./scenes";
import { bindEventDuration } from "./eventDuration";
import { gapOfPiece, openGap } from "./gapForm";
import { confirmPlan } from "./impact";
import { dragTip } from "./dragTip";
import { gapAfter, sceneEndPlan } from "./plan";

/** Binds every control of the page to its edit. */
export function bindEditor(c: Core): void {
  bindClicks(c.app, {
    back: () => c.editor.back(),
    overview: () => c.leave(),
    undo: () => c.host.history("undo"),
    redo: () => c.host.history("redo"),
    info: () => openInfo(c, "event", null),
    "add-scene": () => {
      let full = false;
      c.edit((e) => {
        const made = addScene(e, c.host.allocate);
        if (typeof made === "string") return ((full = made === TEXTS.full), made);
        c.current.set(e.id, made.id);
        return null;
      });
      const e = c.event();
      const last = e ? sceneOrder(e).at(-1) : undefined;
      if (full && e) c.toast(TEXTS.full, [{ label: "留出空档", run: () => openGap(c, gapAfter(e, last?.id ?? null)) }]);
    },
    cut: () => {
      c.s.cutting = !c.s.cutting;
      c.render();
    },
    collapse: () => {
      const e = c.event();
      if (e) c.openSet(e.id).clear();
      c.render();
    },
    god: () => c.editor.route(),
    "scene-duration": () => {
      const e = c.event();
      const id = e ? c.current.get(e.id) : undefined;
      if (id) openDuration(c, id);
    },
    "close-pop": () => closePop(c),
  });

  c.canvas.addEventListener("click", (ev) => {
    const t = ev.target as HTMLElement;
    const e = c.event();
    if (!e || !c.s.book) return;
    const data = (name: string) => t.closest<HTMLElement>(`[data-${name}]`)?.dataset[camel(name)];
    const toggle = data("toggle");
    const addTo = data("add-beat");
    if (addTo) {
      let made: string | null = null;
      c.edit((ev2) => {
        made = addBeat(ev2, addTo, c.host.allocate)?.id ?? null;
      });
      if (made) c.canvas.querySelector<HTMLTextAreaElement>(`[data-beat="${made}"]`)?.focus();
      return;
    }
    const up = data("beat-up") ?? data("beat-down");
    if (up) return c.edit((ev2) => void shiftBeat(ev2, up, data("beat-up") ? -1 : 1));
    const menu = data("scene-menu");
    if (menu) return openSceneMenu(menu);
    const gapKey = data("gap");
    const gap = gapKey ? gapOfPiece(c, gapKey) : null;
    if (gap) return openGap(c, gap);
    const sceneId = toggle ?? data("scene");
    if (sceneId && c.s.cutting && c.s.layout) {
      const p = c.s.layout.byKey.get(sceneId)!;
      const cut = p.a + ((ev.offsetX + (t.closest<HTMLElement>("[data-scene]")!.offsetLeft - p.x)) / p.w) * (p.b - p.a);
      c.s.cutting = false;
      return c.edit((ev2) => {
        const r = splitScene(ev2, sceneId, cut, c.host.allocate);
        return typeof r === "string" ? r : null;
      }, "已按时间比例拆分节拍，关联跟随节拍");
    }
    if (sceneId && !t.closest("[data-edge]")) {
      const set = c.openSet(e.id);
      if (set.has(sceneId)) set.delete(sceneId);
      else set.add(sceneId);
      c.current.set(e.id, sceneId);
      c.render();
    }
  });

  function shiftBeat(e: BookEvent, id: string, by: number): void {
    const scene = sceneOfBeat(e, id);
    if (!scene) return;
    moveBeat(e, id, scene.id, scene.beats.findIndex((b) => b.id === id) + by);
  }

  c.canvas.addEventListener("input", (ev) => {
    const field = ev.target as HTMLTextAreaElement;
    const id = field.dataset.beat;
    const e = c.event();
    if (!id || !e || (ev as InputEvent).isComposing) return;
    if (setBeatText(e, id, field.value)) c.publish(field);
  });

  c.q<HTMLSelectElement>('[data-ep="locate"]').addEventListener("change", (ev) => {
    const e = c.event();
    if (!e) return;
    c.current.set(e.id, (ev.target as HTMLSelectElement).value);
    c.render();
  });

  bindEventDuration(c);

  function openSceneMenu(sceneId: string): void {
    closePop(c);
    const pop = c.q("[data-ep-pop]");
    pop.innerHTML =
      `<div class="ep-menu-list" role="menu"><button type="button" data-menu="info">编辑场景资料</button><button type="button" data-menu="duration">调整场景时长</button>` +
      `<button type="button" data-menu="relate">从此场景建立关联</button>` +
      `<button type="button" data-menu="split">从中间切分</button><button type="button" data-menu="gap">在场景后留空档</button>` +
      `<button type="button" data-menu="delete">删除场景…</button></div>`;
    pop.hidden = false;
    pop.onclick = (ev) => {
      const choice = (ev.target as HTMLElement).closest<HTMLElement>("[data-menu]")?.dataset.menu;
      if (!choice) return;
      pop.hidden = true;
      if (choice === "info") return openInfo(c, "scene", sceneId);
      if (choice === "duration") return openDuration(c, sceneId);
      if (choice === "relate") return relateFromScene(c, sceneId);
      if (choice === "gap") return openGap(c, gapAfter(c.event()!, sceneId));
      if (choice === "split")
        return c.edit((e) => {
          const s = e.scenes.find((x) => x.id === sceneId)!;
          const r = splitScene(e, sceneId, (s.start + s.end) / 2, c.host.allocate);
          return typeof r === "string" ? r : null;
        }, "已按时间比例拆分节拍，关联跟随节拍");
      if (choice === "delete") return confirmDelete(c, sceneId);
    };
  }

  bindEdgeDrag();
  bindSort(c);
  bindRelations(c);

  function bindEdgeDrag(): void {
    c.canvas.addEventListener("pointerdown", (ev) => {
      const edge = (ev.target as HTMLElement).closest<HTMLElement>("[data-edge]");
      const barEl = edge?.closest<HTMLElement>("[data-scene]");
      if (!edge || !barEl || !c.s.layout) return;
      ev.preventDefault();
      c.canvas.setPointerCapture?.(ev.pointerId);
      c.s.drag = { scene: barEl.dataset.scene!, side: edge.dataset.edge as "start" | "end", x0: ev.clientX, pointer: ev.pointerId, layout: c.s.layout };
    });
    c.canvas.addEventListener("pointermove", (ev) => {
      if (!c.s.drag || ev.pointerId !== c.s.drag.pointer) return;
      const next = c.previewLayout((ev.clientX - c.s.drag.x0) / c.zoom());
      if (!next) return;
      placeCanvas(c.canvas, next);
      c.q("[data-ep-tip]").textContent = dragTip(c.event()!, c.s.drag.scene, c.s.drag.side, next);
    });
    const finish = (ev: PointerEvent, commit: boolean) => {
      if (!c.s.drag || ev.pointerId !== c.s.drag.pointer) return;
      const d = c.s.drag;
      const dx = (ev.clientX - d.x0) / c.zoom();
      const next = commit && Math.abs(dx) * c.zoom() >= Math.min(5, 4 * c.zoom()) ? c.previewLayout(dx) : null;
      c.s.drag = null;
      c.q("[data-ep-tip]").textContent = "";
      if (!next) return c.render();
      const p = next.byKey.get(d.scene)!;
      // The widths the author saw while dragging stay after the change.
      const sizing = next.plan;
      if (d.side === "start")
        return void c.edit((e) => {
          const refused = moveSceneStart(e, d.scene, p.a);
          if (!refused) e.sizing = sizing;
          return refused;
        }, "已调整场景时间");
      const plan = sceneEndPlan(c.s.book!, c.event()!, d.scene, p.b);
      if (typeof plan === "string") return void c.edit(() => plan);
      confirmPlan(
        c,
        plan,
        () => {},
        () => c.render(),
        sizing,
      );
    };
    c.canvas.addEventListener("pointerup", (ev) => finish(ev, true));
    c.canvas.addEventListener("pointercancel", (ev) => finish(ev, false));
  }
}

const camel = (name: string) => name.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase());

function bindClicks(app: HTMLElement, actions: Record<string, () => unknown>): void {
  app.addEventListener("click", (ev) => {
    const button = (ev.target as HTMLElement).closest<HTMLElement>("[data-ep]");
    if (!button || button.tagName === "SELECT" || button.tagName === "FORM") return;
    actions[button.dataset.ep!]?.();
  });
}
