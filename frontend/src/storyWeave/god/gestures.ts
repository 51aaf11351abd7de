// Gestures on the route map: holding a candidate for a second chooses it,
// pulling from a node draws a link (to another node for a cause, to empty
// canvas for a new beat), pressing on empty canvas pans. Leaving the window,
// hiding the page or losing the pointer cancels; the click after a drag is
// swallowed so it does not also open a beat.

export type Mark = "origin" | "valid" | "risky";

export interface MapGestures {
  /** The hold hint for a node, or null when holding it does nothing. */
  holdHint(key: string): string | null;
  choose(key: string): void;
  /** Every node's mark while a link is pulled from `from`. */
  marks(from: string): Map<string, Mark>;
  /** The hint while pulling from `from` over a node, over empty canvas (null) or outside the map (undefined). */
  pullHint(from: string, over: string | null | undefined): string;
  dropOnNode(from: string, to: string): void;
  dropOnCanvas(from: string): void;
  dropElsewhere(): void;
  pan(dx: number, dy: number): void;
  /** Shows a hint over the map; null restores the resting hint. */
  hint(text: string | null): void;
}

export const HOLD_MS = 1000;
const PULL_PX = 7;
const PAN_PX = 5;

type State =
  | { kind: "press"; id: number; key: string; x: number; y: number; timer?: ReturnType<typeof setTimeout>; held: boolean }
  | { kind: "pull"; id: number; key: string }
  | { kind: "canvas"; id: number; x: number; y: number; panning: boolean };

const SVG = "http://www.w3.org/2000/svg";

export function bindMapGestures(body: HTMLElement, g: MapGestures): { cancel(): boolean; active(): boolean } {
  const doc = body.ownerDocument;
  let state: State | null = null;
  let swallow = false;

  const nodeEl = (key: string) => [...body.querySelectorAll<SVGGElement>(".gm-node[data-node]")].find((el) => el.dataset.node === key) ?? null;
  const under = (ev: PointerEvent): Element | null => (doc.elementFromPoint ? doc.elementFromPoint(ev.clientX, ev.clientY) : (ev.target as Element | null));
  /** A node key, null for empty canvas, undefined outside the map. */
  const place = (el: Element | null): string | null | undefined => {
    const node = el?.closest<SVGGElement>(".gm-node[data-node]");
    if (node) return node.dataset.node!;
    return el?.closest(".gm-map") ? null : undefined;
  };
  const clearMarks = () => {
    body.querySelectorAll(".gm-ring, .gm-pull").forEach((e) => e.remove());
    body
      .querySelectorAll(".is-holding, .is-origin, .is-valid, .is-risky")
      .forEach((e) => e.classList.remove("is-holding", "is-origin", "is-valid", "is-risky"));
    body.querySelector(".gm-map")?.classList.remove("is-pulling");
  };
  const release = (id: number) => {
    if (body.hasPointerCapture?.(id)) body.releasePointerCapture(id);
  };
  const end = (): void => {
    if (state?.kind === "press") clearTimeout(state.timer);
    if (state) release(state.id);
    state = null;
    clearMarks();
    g.hint(null);
  };
  const cancel = (): boolean => {
    if (!state) return false;
    if (state.kind !== "press" || state.held) swallow = true;
    end();
    return true;
  };

  const ring = (key: string) => {
    const el = nodeEl(key);
    const disc = el?.querySelector("circle");
    if (!el || !disc) return;
    el.classList.add("is-holding");
    const r = doc.createElementNS(SVG, "circle");
    r.setAttribute("class", "gm-ring");
    r.setAttribute("cx", disc.getAttribute("cx") ?? "0");
    r.setAttribute("cy", disc.getAttribute("cy") ?? "0");
    r.setAttribute("r", String(Number(disc.getAttribute("r") ?? 17) + 5));
    r.style.animationDuration = `${HOLD_MS}ms`;
    el.append(r);
  };

  const startPull = (s: Extract<State, { kind: "press" }>) => {
    clearTimeout(s.timer);
    clearMarks();
    state = { kind: "pull", id: s.id, key: s.key };
    // Captured only once it drags: a plain press still clicks the node it started on.
    body.setPointerCapture?.(s.id);
    body.querySelector(".gm-map")?.classList.add("is-pulling");
    for (const [key, mark] of g.marks(s.key)) nodeEl(key)?.classList.add(`is-${mark}`);
  };

  const drawPull = (key: string, ev: PointerEvent) => {
    // The line is drawn in the map's moving layer, in world units.
    const svg = body.querySelector<SVGSVGElement>(".gm-map");
    const layer = svg?.querySelector<SVGGElement>("[data-gm-layer]") ?? svg;
    const disc = nodeEl(key)?.querySelector("circle");
    const ctm = layer?.getScreenCTM?.();
    if (!layer || !disc || !ctm) return;
    const at = new DOMPoint(ev.clientX, ev.clientY).matrixTransform(ctm.inverse());
    let line = layer.querySelector(".gm-pull");
    if (!line) {
      line = doc.createElementNS(SVG, "line");
      line.setAttribute("class", "gm-pull");
      layer.append(line);
    }
    line.setAttribute("x1", disc.getAttribute("cx") ?? "0");
    line.setAttribute("y1", disc.getAttribute("cy") ?? "0");
    line.setAttribute("x2", String(at.x));
    line.setAttribute("y2", String(at.y));
  };

  body.addEventListener("pointerdown", (ev) => {
    if (!(ev.target as Element).closest(".gm-map")) return;
    if (state) {
      // A second finger turns the press into panning.
      if (ev.pointerId === state.id) return;
      const id = state.id;
      end();
      state = { kind: "canvas", id, x: ev.clientX, y: ev.clientY, panning: true };
      return;
    }
    if (ev.button !== 0) return;
    const key = place(ev.target as Element);
    if (key === undefined) return;
    if (key === null) {
      state = { kind: "canvas", id: ev.pointerId, x: ev.clientX, y: ev.clientY, panning: false };
      return;
    }
    const s: Extract<State, { kind: "press" }> = { kind: "press", id: ev.pointerId, key, x: ev.clientX, y: ev.clientY, held: false };
    state = s;
    const hint = g.holdHint(key);
    if (hint === null) return;
    ring(key);
    g.hint(hint);
    s.timer = setTimeout(() => {
      if (state !== s) return;
      s.held = true;
      end();
      swallow = true;
      g.choose(key);
    }, HOLD_MS);
  });

  body.addEventListener("pointermove", (ev) => {
    if (!state || ev.pointerId !== state.id) return;
    if (state.kind === "canvas") {
      if (!state.panning && Math.hypot(ev.clientX - state.x, ev.clientY - state.y) < PAN_PX) return;
      const [dx, dy] = [ev.clientX - state.x, ev.clientY - state.y];
      if (!state.panning) body.setPointerCapture?.(state.id);
      state.panning = true;
      state.x = ev.clientX;
      state.y = ev.clientY;
      g.pan(dx, dy);
      return;
    }
    if (state.kind === "press") {
      if (Math.hypot(ev.clientX - state.x, ev.clientY - state.y) < PULL_PX) return;
      startPull(state);
    }
    const from = (state as Extract<State, { kind: "pull" }>).key;
    drawPull(from, ev);
    g.hint(g.pullHint(from, place(under(ev))));
  });

  body.addEventListener("pointerup", (ev) => {
    if (!state || ev.pointerId !== state.id) return;
    const s = state;
    if (s.kind === "canvas") {
      if (s.panning) swallow = true;
      return end();
    }
    if (s.kind === "press") return end();
    const over = place(under(ev));
    swallow = true;
    end();
    if (typeof over === "string") g.dropOnNode(s.key, over);
    else if (over === null) g.dropOnCanvas(s.key);
    else g.dropElsewhere();
  });

  body.addEventListener("pointercancel", cancel);
  body.addEventListener("lostpointercapture", (ev) => {
    if (state && (ev as PointerEvent).pointerId === state.id) cancel();
  });
  doc.defaultView?.addEventListener("blur", cancel);
  doc.documentElement.addEventListener("pointerleave", cancel);
  doc.addEventListener("visibilitychange", () => {
    if (doc.hidden) cancel();
  });
  body.addEventListener("contextmenu", (ev) => {
    if (state && state.kind !== "canvas") ev.preventDefault();
  });
  body.addEventListener(
    "click",
    (ev) => {
      if (!swallow) return;
      swallow = false;
      ev.stopPropagation();
      ev.preventDefault();
    },
    true,
  );
  // A swallowed click only follows its own drag: it comes right after the release, before any timer.
  body.addEventListener("pointerdown", () => (swallow = false), true);
  body.addEventListener("pointerup", () => {
    if (swallow) setTimeout(() => (swallow = false), 0);
  });

  return { cancel, active: () => state !== null && !(state.kind === "press" && g.holdHint(state.key) === null) };
}
