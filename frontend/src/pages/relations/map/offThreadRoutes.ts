// Routing a large map's lines in a worker, so that the page's first frame
// shows the cards without waiting for their lines. One worker serves the
// window. Where no worker can start, says so with an error, or stays silent
// after starting, the lines are routed on the page: the routes are the same
// either way.
import type { Point } from "./geometry";
import { drawLines, type Canvas, type DrawnLine, type LineInput, type LineStyle } from "./mapLines";
import { routeRequest, type RouteAnswer } from "./routeMessages";

/** A worker that has not said it is ready within this long is given up. */
const WORKER_SILENCE_MS = 1500;

interface Waiting {
  onPage: () => DrawnLine[];
  deliver: (lines: DrawnLine[]) => void;
}

let worker: Worker | null = null;
/** No worker can be used in this window: everything is routed on the page. */
let unusable = false;
let heard = false;
let watchdog: ReturnType<typeof setTimeout> | undefined;
let nextId = 0;
const waiting = new Map<number, Waiting>();

function giveUp() {
  unusable = true;
  clearTimeout(watchdog);
  worker?.terminate();
  worker = null;
  const left = [...waiting.values()];
  waiting.clear();
  for (const w of left) w.deliver(w.onPage());
}

function started(): Worker | null {
  if (worker || unusable) return worker;
  if (typeof Worker === "undefined") {
    unusable = true;
    return null;
  }
  try {
    worker = new Worker(new URL("./routes.worker.ts", import.meta.url), { type: "module" });
  } catch {
    unusable = true;
    return null;
  }
  heard = false;
  watchdog = setTimeout(() => heard || giveUp(), WORKER_SILENCE_MS);
  worker.onmessage = (event: MessageEvent<RouteAnswer>) => {
    heard = true;
    const message = event.data;
    if (message.kind !== "routes") return;
    const w = waiting.get(message.id);
    waiting.delete(message.id);
    w?.deliver(message.lines);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    giveUp();
  };
  return worker;
}

/** Starts the window's worker ahead of its first request, so that its code is loaded by then. */
export function warmRouteWorker(): void {
  started();
}

/**
 * Asks the worker for the routes drawLines gives; `deliver` gets them later.
 * False when no worker can be used: the caller routes on the page.
 */
export function routeOffThread(
  lines: LineInput[],
  at: ReadonlyMap<string, Point>,
  style: LineStyle,
  canvas: Canvas,
  deliver: (lines: DrawnLine[]) => void,
): boolean {
  const w = started();
  if (!w) return false;
  const id = ++nextId;
  const request = routeRequest(id, lines, at, style, canvas);
  waiting.set(id, { onPage: () => drawLines(lines, at, style, canvas), deliver });
  w.postMessage(request);
  return true;
}

/** Ends the window's worker and forgets that one failed (for tests). */
export function resetRouteWorker(): void {
  clearTimeout(watchdog);
  worker?.terminate();
  worker = null;
  unusable = false;
  waiting.clear();
}
