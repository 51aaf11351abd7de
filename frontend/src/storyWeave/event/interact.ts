// The event page's controls: tool row, canvas clicks, typing, forms, menus,
// edge drags and keys, each turned into an edit of the working copy.
import type { BookEvent } from "./book";
import { sceneOfBeat } from "./book";
import { addBeat, deleteBeat, linkBeats, moveBeat, setBeatText } from "./beats";
import type { Core } from "./editor";
import { placeCanvas } from "./canvas";
import { confirmDelete, openDuration } from "./popovers";
import { bindSort } from "./sort";
import { infoForm, readSeconds } from "./markup";
import { addScene, editEventInfo, editSceneInfo, moveSceneEnd, moveSceneStart, setEventDuration, splitScene } from "./scenes";
import type { TimeUnit } from "../scene/time";

/** Binds every control of the page to its edit. */
export function bindEditor(c: Core): void {
  bindClicks(c.app, {
    back: () => c.editor.back(),
    overview: () => c.leave(),
    undo: () => c.host.history("undo"),
    redo: () => c.host.history("redo"),
    info: () => openInfo("event", null),
    "add-scene": () =>
      c.edit((e) => {
        const made = addScene(e, c.host.allocate);
        if (typeof made === "string") return made;
        c.current.set(e.id, made.id);
        return null;
      }),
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
      const id = e && c.current.get(e.id);
      if (id) openDuration(c, id);
    },
    "close-pop": () => (c.q("[data-ep-pop]").hidden = true),
  });

  c.canvas.addEventListener("click", (ev) => {
    const t = ev.target as HTMLElement;
    const e = c.event();
    if (!e || !c.s.book) return;
    const data = (name: string) => t.closest<HTMLElement>(`[data-${name}]`)?.dataset[camel(name)];
    const toggle = data("toggle");
    const linkFrom = data("link-from");
    const addTo = data("add-beat");
    if (linkFrom) return chooseLink(linkFrom);
    if (c.s.linking && data("beat-row")) return chooseLink(data("beat-row")!);
    if (addTo) {
      let made: string | null = null;
      c.edit((ev2) => {
        made = addBeat(ev2, addTo, c.host.allocate)?.id ?? null;
      });
      if (made) c.canvas.querySelector<HTMLTextAreaElement>(`[data-beat="${made}"]`)?.focus();
      return;
    }
    const del = data("beat-delete");
    if (del) return c.edit((ev2, bk) => deleteBeat(bk, ev2, del), "已删除节拍");
    const up = data("beat-up") ?? data("beat-down");
    if (up) return c.edit((ev2) => void shiftBeat(ev2, up, data("beat-up") ? -1 : 1));
    const menu = data("scene-menu");
    if (menu) return openSceneMenu(menu);
    const gapKey = data("gap");
    if (gapKey) return c.edit((ev2) => addScene(ev2, c.host.allocate) as string | null);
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

  function chooseLink(beat: string): void {
    const e = c.event();
    if (!e || !c.s.book) return;
    if (!c.s.linking) {
      c.s.linking = beat;
      c.q("[data-ep-tip]").textContent = "再点另一拍即关联 · Esc 取消";
      c.render();
      return;
    }
    const from = c.s.linking;
    c.s.linking = null;
    c.q("[data-ep-tip]").textContent = "";
    c.edit((ev2, bk) => linkBeats(bk, { event: ev2.id, beat: from }, { event: ev2.id, beat }, c.host.allocate), linkToast(e, beat));
  }

  function linkToast(e: BookEvent, beat: string): string {
    const scene = sceneOfBeat(e, beat);
    return scene ? `已连接到「${scene.name}」第 ${scene.beats.findIndex((b) => b.id === beat) + 1} 拍` : "";
  }

  c.canvas.addEventListener("input", (ev) => {
    const field = ev.target as HTMLTextAreaElement;
    const id = field.dataset.beat;
    const e = c.event();
    if (!id || !e || (ev as InputEvent).isComposing) return;
    if (setBeatText(e, id, field.value)) c.publish(field);
  });
  c.canvas.addEventListener("compositionend", (ev) => {
    const field = ev.target as HTMLTextAreaElement;
    const e = c.event();
    if (field.dataset.beat && e && setBeatText(e, field.dataset.beat, field.value)) c.publish(field);
  });

  c.q<HTMLSelectElement>('[data-ep="locate"]').addEventListener("change", (ev) => {
    const e = c.event();
    if (!e) return;
    c.current.set(e.id, (ev.target as HTMLSelectElement).value);
    c.render();
  });

  c.q<HTMLFormElement>('[data-ep="duration"]').addEventListener("submit", (ev) => {
    ev.preventDefault();
    const n = Number(c.q<HTMLInputElement>("[data-ep-duration]").value);
    const unit = c.q<HTMLSelectElement>("[data-ep-unit]").value as TimeUnit;
    c.edit((e) => setEventDuration(e, n, unit), "事件总时长已调整");
  });

  function openSceneMenu(sceneId: string): void {
    const pop = c.q("[data-ep-pop]");
    pop.innerHTML =
      `<div class="ep-menu-list" role="menu"><button type="button" data-menu="info">编辑场景资料</button><button type="button" data-menu="duration">调整场景时长</button>` +
      `<button type="button" data-menu="split">从中间切分</button><button type="button" data-menu="delete">删除场景…</button></div>`;
    pop.hidden = false;
    pop.onclick = (ev) => {
      const choice = (ev.target as HTMLElement).closest<HTMLElement>("[data-menu]")?.dataset.menu;
      if (!choice) return;
      pop.hidden = true;
      if (choice === "info") return openInfo("scene", sceneId);
      if (choice === "duration") return openDuration(c, sceneId);
      if (choice === "split")
        return c.edit((e) => {
          const s = e.scenes.find((x) => x.id === sceneId)!;
          const r = splitScene(e, sceneId, (s.start + s.end) / 2, c.host.allocate);
          return typeof r === "string" ? r : null;
        }, "已按时间比例拆分节拍，关联跟随节拍");
      if (choice === "delete") return confirmDelete(c, sceneId);
    };
  }

  function openInfo(kind: "event" | "scene", sceneId: string | null): void {
    const e = c.event();
    if (!e) return;
    const s = sceneId ? e.scenes.find((x) => x.id === sceneId) : undefined;
    const pop = c.q("[data-ep-pop]");
    pop.innerHTML = infoForm(kind, s ? { title: s.name, start: s.start, end: s.end, note: s.note, opening: s.opening ?? "", ending: s.ending ?? "" } : e);
    pop.hidden = false;
    pop.onclick = null;
    const form = pop.querySelector("form")!;
    form.addEventListener("submit", (ev) => {
      ev.preventDefault();
      const f = (k: string) => form.querySelector<HTMLInputElement>(`[data-f="${k}"]`)!.value;
      const start = readSeconds(f("start"));
      const last = readSeconds(f("end"));
      const fields = { title: f("title"), start, end: last === start && s?.start === s?.end ? last : last + 1, note: f("note") };
      let error: string | null = null;
      c.edit((ev2) => {
        error = s ? editSceneInfo(ev2, s.id, { ...fields, opening: f("opening"), ending: f("ending") }) : editEventInfo(ev2, fields);
        return error;
      }, "已保存资料");
      if (error) {
        pop.hidden = false;
        form.querySelector("[data-info-error]")!.textContent = error;
      } else pop.hidden = true;
    });
  }

  bindEdgeDrag();
  bindSort(c);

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
      if (next) placeCanvas(c.canvas, next);
    });
    const finish = (ev: PointerEvent, commit: boolean) => {
      if (!c.s.drag || ev.pointerId !== c.s.drag.pointer) return;
      const d = c.s.drag;
      const dx = (ev.clientX - d.x0) / c.zoom();
      const next = commit && Math.abs(dx) * c.zoom() >= Math.min(5, 4 * c.zoom()) ? c.previewLayout(dx) : null;
      c.s.drag = null;
      if (!next) return c.render();
      const p = next.byKey.get(d.scene)!;
      c.edit((e) => (d.side === "end" ? moveSceneEnd(e, d.scene, p.b) : moveSceneStart(e, d.scene, p.a)), "已调整场景时间");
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
