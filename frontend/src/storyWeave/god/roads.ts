// The archives as old roads the author can go back to: "撤销" restores the
// last one, and "旧路对照" lists them newest first beside the current route,
// each restorable. The map keeps what did not change and forgets the rest.
import { changeChoice, restored } from "./ghosts";
import { forgetAfter, type Placed } from "./map";
import type { MapMemory } from "./memory";
import { forgetNotes, type Notes } from "./notes";
import { archive, beatText, bypassed, fixedBeats, sameFixed, type Archive, type Route } from "./route";

const esc = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const two = (n: number) => String(n).padStart(2, "0");

export interface RoadState {
  route: Route | null;
  archives: Archive[];
  placed: Placed;
  memory: MapMemory;
  /** Notes of missing groundwork, forgotten with the positions after a change. */
  notes?: Notes;
}

/** The first beat whose candidates or choice differ between two routes (1 when their fixed beats differ). */
export function firstDifference(a: Route, b: Route): { n: number; sameFrame: boolean } | null {
  if (!sameFixed(a.config, b.config)) return { n: 1, sameFrame: false };
  for (let n = 2; n <= a.config.total; n++) {
    const sameFrame = JSON.stringify(a.frames[n] ?? null) === JSON.stringify(b.frames[n] ?? null);
    if (!sameFrame || JSON.stringify(a.chosen[n] ?? null) !== JSON.stringify(b.chosen[n] ?? null)) return { n, sameFrame };
  }
  return null;
}

/** Puts archive i back as the route; the map keeps the positions of the beats before the first change. */
function takeBack(s: RoadState, i: number): void {
  const a = s.archives[i];
  const next: Route = structuredClone({ config: a.config, frames: a.frames, chosen: a.chosen });
  const diff = s.route ? firstDifference(s.route, next) : { n: 1, sameFrame: false };
  if (diff) {
    const keep = diff.sameFrame ? diff.n : diff.n - 1;
    forgetAfter(s.placed, Math.max(1, keep));
    if (s.notes) forgetNotes(s.notes, Math.max(1, keep));
    s.memory.ghosts = changeChoice(restored(s.memory.ghosts, i), Math.max(1, keep), "", null);
    if (diff.n === 1) s.memory.ghosts = [];
  } else s.memory.ghosts = restored(s.memory.ghosts, i);
  s.route = next;
}

/** "撤销": restores the last archive and drops it. */
export function undoLast(s: RoadState): boolean {
  const i = s.archives.length - 1;
  if (i < 0) return false;
  takeBack(s, i);
  s.archives.pop();
  return true;
}

/** Restores archive i; one that is not the last is kept, the current state archived first ("恢复前"). */
export function restoreRoad(s: RoadState, i: number): boolean {
  if (!s.archives[i]) return false;
  if (i === s.archives.length - 1) return undoLast(s);
  if (s.route) s.archives.push(archive(s.route, "恢复前", 1));
  takeBack(s, i);
  return true;
}

function rows(route: Route): string {
  const skip = bypassed(route.config);
  const out: string[] = [];
  const fixed = fixedBeats(route.config);
  for (let n = 1; n <= route.config.total; n++)
    if (!skip.has(n)) out.push(`<li>${two(n)} · ${esc(beatText(route, n) || (fixed.has(n) ? "空拍" : "待选"))}</li>`);
  return `<ol>${out.join("")}</ol>`;
}

/** The "旧路对照" dialog: the archives newest first, each beside the current route. */
export function compareMarkup(archives: readonly Archive[], route: Route | null): string {
  const current = route ? rows(route) : "<p>尚无路线</p>";
  const items = archives
    .map((a, i) => ({ a, i }))
    .reverse()
    .map(
      ({ a, i }) =>
        `<li class="gm-old"><strong>${i + 1} · ${esc(a.label)} · 第 ${a.at} 拍</strong><div class="gm-old-pair">` +
        `<div><small>旧路</small>${rows(a)}</div><div><small>当前路线</small>${current}</div></div>` +
        `<button type="button" data-gm-old-restore="${i}">恢复这条旧路</button></li>`,
    );
  return (
    `<div class="gm-compare" role="dialog" aria-modal="true" aria-label="旧路对照"><header><h3>旧路对照 · ${archives.length}</h3>` +
    `<button type="button" data-gm-old="close">收起</button></header><ol class="gm-olds">${items.join("")}</ol></div>`
  );
}

export interface RoadsHost {
  state(): RoadState;
  /** After a restore: save, redraw and say so. */
  changed(text: string): void;
  render(): void;
  /** A reason a restore is refused now (a request runs), or null. */
  refused(): string | null;
  say(text: string): void;
}

/** The old-roads dialog's open flag and its buttons, bound once on the god mode dialog. */
export class OldRoads {
  open = false;

  constructor(
    root: HTMLElement,
    private readonly host: RoadsHost,
  ) {
    root.addEventListener("click", this.click);
    // Escape closes this inner dialog before anything else hears it.
    root.addEventListener(
      "keydown",
      (ev) => {
        if (ev.key !== "Escape" || !this.open) return;
        ev.stopImmediatePropagation();
        this.open = false;
        host.render();
      },
      true,
    );
  }

  markup(): string {
    const s = this.host.state();
    return this.open ? compareMarkup(s.archives, s.route) : "";
  }

  private click = (ev: Event): void => {
    const t = ev.target as Element;
    const toggle = t.closest<HTMLElement>("[data-gm-old]");
    const restore = t.closest<HTMLElement>("[data-gm-old-restore]");
    if (toggle) {
      this.open = toggle.dataset.gmOld === "open";
      return this.host.render();
    }
    if (!restore) return;
    const refused = this.host.refused();
    if (refused) return this.host.say(refused);
    if (!restoreRoad(this.host.state(), Number(restore.dataset.gmOldRestore))) return;
    this.open = false;
    this.host.changed("已恢复旧路");
  };
}
