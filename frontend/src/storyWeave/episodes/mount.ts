// The episode view of a screenplay draft's weave: episode wording, the
// counter beside the toolbar's imports (their buttons are the page's), the markers of
// events the novel tells but the screenplay does not yet, and the screenplay
// scenes behind each telling in the inspector.
import "./episodes.css";
import type { Document } from "../model/types";
import type { Page } from "../page/page";
import { firstEpisodes, peopleOf, readScript, type ScriptView, tellingEpisodes, tellingScenes, untold, untoldLabel } from "./script";

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const LISTED_SCENES = 12;

interface EpisodeState {
  view: ScriptView | null;
  /** Each telling's episode number as loaded. */
  loaded: Map<string, number>;
  next: number;
}

export function mountEpisodes(page: Page): void {
  const shell = page.shell;
  const state: EpisodeState = { view: null, loaded: new Map(), next: 0 };
  const supplement = page.el("weave-supplement") as HTMLButtonElement;
  const counter = document.createElement("button");
  counter.type = "button";
  counter.id = "weave-untold";
  counter.className = "weave-untold";
  counter.hidden = true;
  counter.dataset.selectOnly = "";
  supplement.before(counter);

  const documentNow = () => JSON.parse(page.documentText()) as Document;

  function start(): void {
    state.view = page.episodes ? readScript(shell.script) : null;
    state.loaded.clear();
    const first = firstEpisodes(page.model.parts);
    for (const p of page.model.parts) for (const o of p.occurrences) state.loaded.set(o.id, (first.get(p.id) ?? 1) + o.from);
  }

  function draw(): void {
    const view = state.view;
    if (!page.episodes || !view) return;
    const rd = document.querySelector<HTMLElement>('[data-rd="mode-chapters"]');
    if (rd) rd.textContent = "按集";
    const doc = documentNow();
    const missing = untold(doc, view);
    counter.hidden = missing.length === 0;
    counter.textContent = `还有 ${missing.length} 个事件小说已讲、剧本未讲`;
    markBars(missing, view);
  }

  function markBars(missing: string[], view: ScriptView): void {
    for (const bar of document.querySelectorAll<HTMLElement>(".sw-bar.is-untold")) {
      bar.classList.remove("is-untold");
      delete bar.dataset.untold;
    }
    const bars = new Map([...document.querySelectorAll<HTMLElement>(".sw-bar[data-fact]")].map((b) => [b.dataset.fact!, b]));
    for (const id of missing) {
      const fact = page.model.events.get(id);
      const bar = bars.get(fact?.parentId ?? id);
      if (!bar || bar.classList.contains("is-untold")) continue;
      bar.classList.add("is-untold");
      bar.dataset.untold = untoldLabel(view, id);
    }
  }

  counter.addEventListener("click", () => {
    const view = state.view;
    if (!view) return;
    const missing = untold(documentNow(), view);
    if (missing.length === 0) return;
    const id = missing[state.next % missing.length];
    state.next = (state.next + 1) % missing.length;
    page.select({ scope: "world", type: "fact", ids: [id], primary: id }, { reveal: true, focus: true });
    shell.zones.get("world")?.reveal?.("event", id);
  });

  let started = false;
  page.onRedraw(() => {
    if (!started && shell.bookId !== null) {
      started = true;
      start();
    }
    draw();
  });
  shell.hostMessageListeners.push((message) => {
    if (message.type === "story-weave:supplement" && state.view && Array.isArray(message.eventIds)) {
      state.view.supplementIds = message.eventIds.filter((v): v is string => typeof v === "string");
      draw();
    } else if (message.type === "story-weave:plan-config") draw();
  });
  watchInspector(page, state);
}

/** Adds the screenplay's lines to the inspector each time it is drawn for an event or a telling. */
function watchInspector(page: Page, state: EpisodeState): void {
  const panel = page.el("weave-inspector");
  const observer = new MutationObserver(() => {
    const view = state.view;
    const editor = page.model.view.editor;
    if (!view || !editor || panel.hidden || panel.querySelector("[data-script-lines]")) return;
    const html =
      editor.type === "occurrence" ? tellingLines(page, state, view, editor.id) : editor.type === "fact" ? eventLines(page, state, view, editor.id) : "";
    if (html) panel.insertAdjacentHTML("beforeend", `<section class="weave-script-lines" data-script-lines>${html}</section>`);
  });
  observer.observe(panel, { childList: true });
  panel.addEventListener("click", (ev) => {
    const button = (ev.target as Element).closest<HTMLElement>("[data-open-scene]");
    if (button) page.send({ type: "story-weave:open-scene", episodeId: Number(button.dataset.chapter), sceneId: button.dataset.openScene });
  });
}

function scenesOfTelling(page: Page, state: EpisodeState, view: ScriptView, id: string) {
  const first = firstEpisodes(page.model.parts);
  for (const p of page.model.parts) {
    const t = p.occurrences.find((o) => o.id === id);
    if (t) return tellingScenes(view, tellingEpisodes(view, t, first.get(p.id) ?? 1, state.loaded.get(t.id)));
  }
  return [];
}

function origin(view: ScriptView, id: string): string {
  return id in view.sourceRanges ? `<p>来自${esc(view.sourceRanges[id])}</p>` : "";
}

function eventLines(page: Page, state: EpisodeState, view: ScriptView, id: string): string {
  const ids = new Set([id, ...[...page.model.events].filter(([, f]) => f.parentId === id).map(([k]) => k)]);
  const tellings = page.model.parts.flatMap((p) => p.occurrences.filter((o) => ids.has(o.factId)));
  const people = peopleOf(tellings.flatMap((t) => scenesOfTelling(page, state, view, t.id)));
  return origin(view, id) + (people ? `<p>出场人物：${esc(people)}</p>` : "");
}

function tellingLines(page: Page, state: EpisodeState, view: ScriptView, id: string): string {
  const telling = page.model.parts.flatMap((p) => p.occurrences).find((o) => o.id === id);
  if (!telling) return "";
  const scenes = scenesOfTelling(page, state, view, id);
  const buttons = scenes
    .slice(0, LISTED_SCENES)
    .map(
      (s) =>
        `<button type="button" data-open-scene="${esc(s.id)}" data-chapter="${s.episodeId}">${esc([s.label, s.people.join("、")].filter((x) => x).join(" · "))} ↗</button>`,
    )
    .join("");
  const more = scenes.length > LISTED_SCENES ? `<p>其余 ${scenes.length - LISTED_SCENES} 场</p>` : "";
  return origin(view, telling.factId) + (scenes.length ? `<strong>本次讲述的场次</strong><div class="weave-script-scenes">${buttons}</div>${more}` : "");
}
