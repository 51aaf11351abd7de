// The marks of relations to other events on the canvas: a beat's outside
// labels ("入" on its left for arrivals, "出" on its right for departures)
// and a closed scene's ports with their counts.
import { type BookEvent, type SceneBook, type WorkLink } from "./book";
import { esc } from "./markup";

export interface Marks {
  beat(id: string): { left: string; right: string };
  ports(sceneId: string): string;
  /** The relation handle of a scene bar. */
  handle(sceneId: string, name: string): string;
}

const crossOf = (book: SceneBook, event: BookEvent) => book.xlinks.filter((l) => l.from.event === event.id || l.to.event === event.id);

function label(book: SceneBook, beat: string, side: "in" | "out", links: readonly WorkLink[]): string {
  if (links.length === 0) return "";
  const other = (l: WorkLink) => (side === "in" ? l.from.event : l.to.event);
  const title = book.events.get(other(links[0]))?.title ?? "";
  const waits = side === "out" && links.some((l) => book.events.get(l.to.event)?.inbox.some((b) => b.id === l.to.beat));
  const text = `${side === "in" ? "入" : "出"} ${title}${links.length > 1 ? ` ×${links.length}` : ""}${waits ? " 待" : ""}`;
  const name = side === "in" ? "接入" : "接出";
  return `<button type="button" class="ep-rel-out ep-rel-${side}" data-rel-beat="${esc(beat)}" data-rel-side="${side}" aria-label="${esc(`${name} · ${text}`)}">${esc(text)}</button>`;
}

/** The marks of one event, computed once per draw. */
export function relationMarks(book: SceneBook, event: BookEvent): Marks {
  const cross = crossOf(book, event);
  const arriving = (beats: ReadonlySet<string>) => cross.filter((l) => l.to.event === event.id && beats.has(l.to.beat));
  const leaving = (beats: ReadonlySet<string>) => cross.filter((l) => l.from.event === event.id && beats.has(l.from.beat));
  return {
    beat: (id) => {
      const one = new Set([id]);
      return { left: label(book, id, "in", arriving(one)), right: label(book, id, "out", leaving(one)) };
    },
    ports: (sceneId) => {
      const scene = event.scenes.find((s) => s.id === sceneId);
      const beats = new Set(scene?.beats.map((b) => b.id) ?? []);
      const port = (side: "in" | "out", n: number) =>
        n === 0
          ? ""
          : `<button type="button" class="ep-port" data-port="${side}" data-port-scene="${esc(sceneId)}" aria-label="${esc(`${side === "in" ? "跨事件接入" : "跨事件接出"} · ${n}`)}">${side === "in" ? "入" : "出"} ${n}</button>`;
      return port("in", arriving(beats).length) + port("out", leaving(beats).length);
    },
    handle: (sceneId, name) =>
      `<button type="button" class="ep-link-scene" data-link-scene="${esc(sceneId)}" title="从此场景建立关联" aria-label="${esc(`从此场景建立关联 · ${name}`)}">↗</button>`,
  };
}
