// God mode: a dialog over the event page that builds a route through a
// scene's beats from fixed ends, the model's five directions per open beat
// and hand-written beats, keeps it as a plan draft and merges it into the
// scene as one undoable edit.
import "./god.css";
import { randomToken } from "../model/ids";
import type { Document, Fact } from "../model/types";
import { FORM_OPEN } from "./beatForm";
import { bindMapGestures } from "./gestures";
import { forgetAfter, layoutRoute, type Placed } from "./map";
import { forgetNotes, type Notes } from "./notes";
import { changeChoice, makeGhost } from "./ghosts";
import { bindDock, MapCamera } from "./lens";
import { mapMemory } from "./memory";
import { routeUpdate, type MergeTarget } from "./merge";
import {
  addCause,
  archive,
  causeProblem,
  choose,
  nextOpen,
  pinSlot,
  readRoute,
  type Route,
  type RouteDraft,
  routeKey,
  routeNode,
  sameFixed,
  setup,
  setupProblem,
  suggestRequest,
  type Config,
} from "./route";
import { OldRoads, undoLast } from "./roads";
import { createRouteStore, type StoreStatus } from "./store";
import { askedFrom, bindDialog, toItem } from "./dialogParts";
import { DIALOG_MARKUP, previewPage, setupPage, workPage } from "./views";
import { RESTING_HINT, RouteWork } from "./work";

export const NOT_WRITTEN = "场景已有变化，未写入节拍。";
const INCOMPLETE = "没有收到完整结果，请重试。";

export interface GodHost {
  send(message: { type: string; [key: string]: unknown }): void;
  read(): Document;
  allocate(kind: "beat" | "link"): string;
  apply(document: Document): boolean;
  applied(sceneId: string): void;
  /** Called when the dialog opens and closes. */
  shown?(open: boolean): void;
}

export interface GodScene {
  eventId: string;
  eventTitle: string;
  sceneId: string;
  sceneName: string;
  opening: string | null;
  ending: string | null;
  beats: string[];
}

export interface GodMode {
  open(scene: GodScene, stored: Fact | null): void;
  flush(): Promise<void>;
  hasUnsaved(): boolean;
  opened(): boolean;
  configure(config: { enabled?: unknown; provider?: unknown }): void;
  handleMessage(message: Record<string, unknown>): void;
}

type PageName = "loading" | "error" | "setup" | "work" | "preview";

class GodDialog {
  private get body(): HTMLElement {
    return this.root.querySelector<HTMLElement>("[data-gm-body]")!;
  }
  private get statusLine(): HTMLElement {
    return this.root.querySelector<HTMLElement>("[data-gm-status]")!;
  }
  readonly store = createRouteStore((m) => this.host.send(m));
  scene: GodScene | null = null;
  stored: Fact | null = null;
  draft: Config = setup();
  route: Route | null = null;
  archives: RouteDraft["archives"] = [];
  page: PageName = "loading";
  reading: string | null = null;
  running: { id: string; at: number; cause?: [number, number] } | null = null;
  failure: string | null = null;
  aiOn = true;
  provider = "AI 服务";
  busy = false;
  placed: Placed = new Map();
  notes: Notes = new Map();
  readonly work = new RouteWork({
    route: () => this.route,
    archives: () => this.archives,
    running: () => this.running !== null,
    status: (text) => void (this.statusLine.textContent = text),
    changed: () => this.changed(),
    render: () => this.render(),
    ask: () => this.ask(),
    cause: (lo, hi) => this.cause(lo, hi),
    pick: (key) => this.pick(key),
    moved: (n) => this.forget(n - 1),
    draft: () => this.draft,
    setDraft: (config) => void (this.draft = config),
  });
  private gestures = { cancel: () => false };
  memory = mapMemory();
  readonly camera = new MapCamera();
  readonly roads: OldRoads;

  constructor(
    readonly root: HTMLElement,
    readonly host: GodHost,
  ) {
    this.root.innerHTML = DIALOG_MARKUP;
    this.root.setAttribute("aria-modal", "true");
    this.root.setAttribute("aria-label", "上帝模式");
    this.roads = new OldRoads(root, {
      state: () => this,
      changed: (text) => {
        this.reading = null;
        this.changed();
        this.statusLine.textContent = text;
      },
      render: this.render,
      refused: () => (this.running ? "请先完成或取消生成。" : null),
      say: (text) => void (this.statusLine.textContent = text),
    });
    bindDock(root, this.camera);
    this.bind();
  }

  private capture = (): RouteDraft => ({
    version: 1,
    active: this.route !== null,
    draft: this.draft,
    archives: this.archives,
    ...(this.route ? structuredClone(this.route) : {}),
  });
  private status = (s: StoreStatus) => {
    this.statusLine.textContent = s.kind === "saving" ? "正在保存…" : s.kind === "saved" ? "草稿已保存" : s.text;
    this.statusLine.dataset.kind = s.kind;
  };
  private target = () => routeKey(this.stored ? { sceneId: this.scene!.sceneId } : { eventId: this.scene!.eventId });
  private sceneText = () => [this.scene!.eventTitle, this.scene!.sceneName, ...this.scene!.beats.filter((b) => b !== "")].join("\n").slice(0, 1000);

  private show = (next: PageName): void => {
    this.page = next;
    this.render();
  };

  private startLabel = (): string => {
    if (this.route && sameFixed(this.route.config, this.draft)) return "返回当前路线";
    const open = nextOpen({ config: this.draft, frames: {}, chosen: {} });
    if (this.draft.total === 2) return "打开两张独立节拍";
    if (open !== null && this.aiOn) return `生成第 ${open} 拍候选`;
    return "查看路线";
  };

  render = (): void => {
    if (!this.scene) return;
    this.root.querySelector("[data-gm-scene]")!.textContent = this.scene.sceneName;
    if (this.page === "loading") this.body.innerHTML = `<p class="gm-loading">正在读取路线…</p>`;
    else if (this.page === "error")
      this.body.innerHTML = `<p class="gm-error" role="alert">${this.statusLine.textContent ?? ""}</p><button type="button" data-gm="retry-read">重试</button>`;
    else if (this.page === "setup")
      this.body.innerHTML = setupPage(
        {
          config: this.draft,
          eventTitle: this.scene.eventTitle,
          sceneName: this.scene.sceneName,
          existing: this.scene.beats.length,
          aiOn: this.aiOn,
          provider: this.provider,
          startLabel: this.startLabel(),
          hasRoute: this.route !== null,
        },
        setupProblem(this.draft),
      );
    else if (this.page === "work" && this.route) this.drawWork(this.route);
    else if (this.page === "preview" && this.route) this.body.innerHTML = previewPage(this.merge(), this.route);
  };

  private drawWork = (route: Route): void => {
    const map = layoutRoute(route, this.placed, this.memory, this.notes);
    this.body.innerHTML =
      workPage({
        route,
        map,
        reading: this.reading,
        running: this.running?.at ?? null,
        causing: this.running?.cause !== undefined,
        failure: this.failure,
        aiOn: this.aiOn,
        archives: this.archives.length,
        writing: this.work.form !== null,
        form: this.work.formHtml(),
        panels: this.work.panels(),
      }) + this.roads.markup();
    this.camera.attach(this.body.querySelector<SVGSVGElement>("[data-gm-map]"), map, route);
    this.camera.follow(map, route.config.loose || nextOpen(route) === null);
  };

  private mergeTarget = (): MergeTarget => {
    return { eventId: this.scene!.eventId, sceneId: this.scene!.sceneId, sceneName: this.scene!.sceneName, stored: this.stored };
  };

  private merge = () => routeUpdate(this.host.read(), this.mergeTarget(), this.route!, (k) => this.host.allocate(k));

  read = async (): Promise<void> => {
    this.show("loading");
    try {
      const found = readRoute(await this.store.open(this.target(), this.capture, this.status));
      if (found) {
        this.archives = found.archives;
        this.draft = found.draft;
        this.route = found.active && found.config ? { config: found.config, frames: found.frames ?? {}, chosen: found.chosen ?? {} } : null;
      }
      this.statusLine.textContent = found ? "已读取草稿" : "仅应用后改动节拍";
      this.show(this.route && sameFixed(this.route.config, this.draft) ? "work" : "setup");
      this.ask();
    } catch (error) {
      this.statusLine.textContent = (error as Error).message;
      this.show("error");
    }
  };

  private changed = (): void => {
    this.store.touch();
    this.render();
  };

  /** Asks the host for the running request's candidates, its price question hung by what asked. */
  private suggest = (request: unknown): void => {
    this.failure = null;
    this.store.post("suggest", { requestId: this.running!.id, request, withInspiration: false, anchor: askedFrom(this.root, this.body) });
    this.render();
  };

  /** Asks the model for the next open beat's candidates when it has none. */
  private ask = (): void => {
    if (!this.route || this.running || !this.aiOn || this.page !== "work") return;
    const at = nextOpen(this.route);
    if (at === null || (this.route.frames[at]?.items.length ?? 0) > 0) return;
    this.running = { id: randomToken(), at };
    this.suggest(suggestRequest(this.route, this.sceneText(), at));
  };

  onSuggestion = (message: Record<string, unknown>): void => {
    if (message.type !== "story-weave:plan-suggestions" || !this.running || message.requestId !== this.running.id || message.status === "started") return;
    const { at, cause } = this.running;
    this.running = null;
    if (cause && message.status === "cause" && this.route) return this.tookCause(cause, message);
    const items = message.items;
    if (message.status === "beats" && Array.isArray(items) && items.length === 5 && this.route && nextOpen(this.route) === at) {
      this.route.frames[at] = { items: items.map(toItem) };
      this.failure = null;
      this.changed();
      return;
    }
    this.failure = message.status === "cancelled" ? "已取消生成。" : typeof message.error === "string" && message.error ? message.error : INCOMPLETE;
    this.render();
  };

  private begin = (): void => {
    if (setupProblem(this.draft)) return;
    if (this.route && sameFixed(this.route.config, this.draft)) return this.show("work");
    if (this.route) this.archives.push(archive(this.route, "调整固定拍前", 1));
    this.route = { config: { ...structuredClone(this.draft), loose: this.draft.total === 2 }, frames: {}, chosen: {} };
    this.placed = new Map();
    this.notes = new Map();
    this.work.reset();
    this.memory = mapMemory();
    this.camera.reset();
    this.reading = null;
    this.page = "work";
    this.changed();
    this.ask();
  };

  private pick = (key: string): void => {
    if (!this.route) return;
    if (this.running) return void (this.statusLine.textContent = "请先完成或取消生成。");
    const [n, slot] = key.split("-").map(Number);
    const had = this.route.chosen[n] !== undefined;
    const before = archive(this.route, had ? "改选前" : "选拍前", n);
    const refused = choose(this.route, n, slot);
    if (refused) return void (this.statusLine.textContent = refused);
    if (had) {
      const road = makeGhost(before, this.placed, n, this.archives.length);
      this.memory.ghosts = changeChoice(this.memory.ghosts, n, `${n}-${slot}`, road);
      this.forget(n);
    }
    this.archives.push(before);
    // The reader moves on with the route: the chosen beat, then the next group.
    this.reading = null;
    this.changed();
    this.ask();
  };

  /** Forgets placements and notes of every beat after `n`. */
  forget = (n: number): void => {
    forgetAfter(this.placed, n);
    forgetNotes(this.notes, n);
  };

  private applyRoute = async (): Promise<void> => {
    if (!this.route || !this.scene || this.busy) return;
    this.busy = true;
    const error = (text: string) => {
      const el = this.body.querySelector("[data-gm-apply-error]");
      if (el) el.textContent = text;
      this.statusLine.textContent = text;
    };
    try {
      if (this.work.typed()) return error(FORM_OPEN);
      await this.store.flush();
      if (!this.stored) await this.store.saveForScene(routeKey({ sceneId: this.scene.sceneId }));
      const merged = this.merge();
      if (typeof merged === "string") return error(merged);
      if (!this.host.apply(merged.document)) return error(NOT_WRITTEN);
      // Closing forgets the scene: the page is told which one took the route before.
      const { sceneId } = this.scene;
      this.store.close();
      this.close();
      this.host.applied(sceneId);
    } catch (e) {
      error((e as Error).message);
    } finally {
      this.busy = false;
    }
  };

  private leave = async (): Promise<void> => {
    if (this.busy) return;
    if (this.work.typed()) return void (this.statusLine.textContent = FORM_OPEN);
    if (this.running) this.store.post("stop", { requestId: this.running.id });
    this.running = null;
    this.busy = true;
    this.root.inert = true;
    try {
      await this.store.flush();
      this.store.close();
      this.close();
    } catch (e) {
      this.statusLine.textContent = (e as Error).message;
    } finally {
      this.busy = false;
      this.root.inert = false;
    }
  };

  /** Asks the model for a cause joining two beats of the route. */
  private cause = (lo: number, hi: number): void => {
    if (!this.route) return;
    if (this.running) return void (this.statusLine.textContent = "请先完成或取消生成。");
    const problem = causeProblem(this.route, lo, hi);
    if (problem) return void (this.statusLine.textContent = problem);
    this.running = { id: randomToken(), at: lo, cause: [lo, hi] };
    this.suggest(suggestRequest(this.route, this.sceneText(), hi, [lo, hi]));
  };

  private tookCause = ([lo, hi]: [number, number], message: Record<string, unknown>): void => {
    const route = this.route!;
    const problem = causeProblem(route, lo, hi);
    if (problem) {
      this.failure = problem;
      return this.render();
    }
    this.archives.push(archive(route, "关联前", lo));
    const gaps = Array.isArray(message.gaps) ? message.gaps.filter((g): g is string => typeof g === "string").map((g) => g.slice(0, 500)) : [];
    addCause(route, lo, hi, typeof message.story === "string" ? message.story.slice(0, 2000) : "", gaps, this.archives.length - 1);
    this.changed();
    this.statusLine.textContent = `已关联 ${String(lo).padStart(2, "0")} → ${String(hi).padStart(2, "0")}`;
  };

  close = (): void => {
    this.root.hidden = true;
    this.scene = null;
    this.host.shown?.(false);
  };

  private bind(): void {
    bindDialog(this.root, {
      leave: () => void this.leave(),
      "retry-read": () => void this.read(),
      "add-pin": () => {
        const at = pinSlot(this.draft);
        if (at === null) return;
        this.draft.pins.push({ at, text: "" });
        this.changed();
      },
      start: this.begin,
      "to-work": () => this.show("work"),
      "to-setup": () => this.show("setup"),
      generate: () => {
        this.failure = null;
        if (!this.aiOn) return void (this.statusLine.textContent = "AI 已关闭，请在设置中启用。");
        this.ask();
      },
      stop: () => {
        if (!this.running) return;
        this.store.post("stop", { requestId: this.running.id });
        this.running = null;
        this.failure = "已取消生成。";
        this.render();
      },
      dismiss: () => {
        this.failure = null;
        this.render();
      },
      undo: () => {
        if (this.running) return void (this.statusLine.textContent = "请先完成或取消生成。");
        if (undoLast(this)) this.changed();
      },
      preview: () => this.show("preview"),
      cause: () => {
        const pick = (k: string) => Number(this.body.querySelector<HTMLSelectElement>(`[data-cause="${k}"]`)?.value);
        if (this.route) this.work.pair(routeNode(this.route, pick("lo")) ?? "", routeNode(this.route, pick("hi")));
      },
      apply: () => void this.applyRoute(),
      write: () => this.work.writeAtEnd(),
      "write-cancel": () => void this.work.closeForm(),
      links: () => this.work.showLinks(null),
      "links-close": () => this.work.closeLinks(),
      unlink: () => this.work.unlink(Number(this.body.querySelector<HTMLElement>("[data-unlink]")?.dataset.unlink)),
      "note-close": () => this.work.openNote(this.work.note!),
      "note-keep": () => this.work.keepNote(),
    });

    this.body.addEventListener("click", (ev) => {
      const t = ev.target as Element;
      const node = t.closest<SVGElement | HTMLElement>("[data-node],[data-read]");
      if (node) {
        this.reading = (node as HTMLElement).dataset.node ?? (node as HTMLElement).dataset.read!;
        return this.render();
      }
      const mark = t.closest<HTMLElement>("[data-note],[data-gm-edit],[data-link]");
      if (mark?.dataset.note) return this.work.openNote(mark.dataset.note);
      if (mark?.dataset.gmEdit) return this.work.edit(mark.dataset.gmEdit);
      if (mark?.dataset.link) return this.work.showLinks(Number(mark.dataset.link));
      const chosen = t.closest<HTMLElement>("[data-choose]");
      if (chosen) this.pick(chosen.dataset.choose!);
      const remove = t.closest<HTMLElement>("[data-pin-remove]");
      if (remove) {
        this.draft.pins.splice(Number(remove.dataset.pinRemove), 1);
        this.changed();
      }
    });
    const hint = (text: string | null) => {
      const el = this.body.querySelector<HTMLElement>("[data-gm-hint]");
      if (!el) return;
      if (text === null) delete el.dataset.gesture;
      else el.dataset.gesture = "";
      el.textContent = text ?? el.dataset.resting ?? RESTING_HINT;
    };
    this.gestures = bindMapGestures(
      this.body,
      this.work.gestures(hint, (dx, dy) => this.camera.panBy(dx, dy)),
    );
    this.body.addEventListener("change", (ev) => {
      const t = ev.target as HTMLSelectElement;
      if (t.matches("[data-gm-total]")) this.draft.total = Number(t.value);
      else if (t.dataset.pinAt) this.draft.pins[Number(t.dataset.pinAt)].at = Number(t.value);
      else return;
      this.draft.loose = this.draft.total === 2;
      this.changed();
    });
    this.body.addEventListener("input", (ev) => {
      const t = ev.target as HTMLTextAreaElement;
      if (t.dataset.w) return this.work.input(t.dataset.w, t.value);
      if (t.matches("[data-gm-start]")) this.draft.start = t.value;
      else if (t.matches("[data-gm-end]")) this.draft.end = t.value;
      else if (t.dataset.pinText) this.draft.pins[Number(t.dataset.pinText)].text = t.value;
      else return;
      this.store.touch();
      const problem = setupProblem(this.draft);
      this.body.querySelector(".gm-error")!.textContent = problem ?? "";
      this.body.querySelector<HTMLButtonElement>('[data-gm="start"]')!.disabled = problem !== null;
    });
    this.body.addEventListener("submit", (ev) => {
      ev.preventDefault();
      if ((ev.target as HTMLElement).matches("[data-gm-write]")) this.work.submit();
    });
    this.root.addEventListener("keydown", (ev) => {
      // A cause's button is drawn, not a <button>: Enter and Space press it.
      const cause = (ev.target as Element).closest<SVGElement>(".gm-cause-button");
      if (cause && (ev.key === "Enter" || ev.key === " ")) return void (ev.preventDefault(), this.work.showLinks(Number(cause.dataset.link)));
      if (ev.key !== "Escape") return;
      ev.stopPropagation();
      // Inner panels first, then a gesture, then a running request.
      if (this.work.closeForm() || this.gestures.cancel()) return;
      if (this.running) return this.root.querySelector<HTMLElement>('[data-gm="stop"]')?.click();
      void this.leave();
    });
  }
}

export function createGodMode(root: HTMLElement, host: GodHost): GodMode {
  const d = new GodDialog(root, host);
  return {
    open(next, fact) {
      if (d.scene || !next) return;
      d.scene = next;
      d.stored = fact;
      const beats = next.beats;
      d.draft = setup(next.opening || beats[0] || "", next.ending || (beats.length > 1 ? beats[beats.length - 1] : ""));
      d.route = null;
      d.archives = [];
      d.reading = null;
      d.failure = null;
      d.running = null;
      d.work.reset();
      d.placed = new Map();
      d.notes = new Map();
      d.memory = mapMemory();
      d.roads.open = false;
      d.camera.reset();
      root.hidden = false;
      host.shown?.(true);
      void d.read();
    },
    flush: () => (d.scene ? (d.work.typed() ? Promise.reject(new Error(FORM_OPEN)) : d.store.flush()) : Promise.resolve()),
    hasUnsaved: () => d.scene !== null && (d.store.hasUnsaved() || d.work.typed()),
    opened: () => d.scene !== null,
    configure(config) {
      d.aiOn = config.enabled !== false;
      if (typeof config.provider === "string" && config.provider) d.provider = config.provider;
      if (!d.aiOn && d.running) {
        d.store.post("stop", { requestId: d.running.id });
        d.running = null;
      }
      d.render();
    },
    handleMessage(message) {
      if (d.scene) d.store.handle(message, d.onSuggestion);
    },
  };
}
