/**
 * The ball's success feedback after a capture: a check mark on the ball
 * (static) or the spark effect, whose frames go one at a time to the native
 * spark window beside the orb. The orb page owns the ball; this module tells
 * it which feedback to show and runs the spark's frame loop.
 */
import { invoke, invokeRaw } from "../bridge/transport";
import { drawSparkFrame, SPARK_DURATION, type SparkColours, type SparkContext, type SparkScene } from "./sparkDraw";
import { layoutRays, type SparkBounds, type SparkRect } from "./sparkLayout";

export type SparkFeedback = "idle" | "static" | "spark";

export const STATIC_TIME = 1100;
export const SPARK_SAFETY = SPARK_DURATION + 350;
export const MAX_SPARK_PIXELS = 896;
export const QUIET_KEY = "orb-quiet-until";
const END_FRAME = new Uint8Array([0]);

/** A canvas the frames are drawn in; never shown in the page. */
export interface SparkCanvas {
  width: number;
  height: number;
  getContext(kind: "2d", options?: { willReadFrequently?: boolean }): SparkContext | null;
}

export interface SparkDeps {
  /** orb_spark_area: [size, left, top, right, bottom] or null. */
  sparkArea(): Promise<unknown>;
  /** orb_spark_frame with the frame's bytes; true when it is on the screen. */
  sendFrame(bytes: Uint8Array): Promise<unknown>;
  requestFrame(step: (now: number) => void): number;
  cancelFrame(handle: number): void;
  now(): number;
  reducedMotion(): boolean;
  /** Calls back when the reduced-motion preference changes; answers the unsubscribe. */
  watchReducedMotion(changed: () => void): () => void;
  makeCanvas(): SparkCanvas | null;
  colours(): SparkColours;
  /** The shown panel relative to the canvas centre, in logical pixels. */
  panel(): SparkRect | null;
  /** The ball as drawn: its offset from the canvas centre and radius. */
  ball(): { offset: number; radius: number };
  onChange(feedback: SparkFeedback): void;
}

export interface SparkController {
  /** A capture was recorded: static when `quiet`, else the spark where it can run. */
  celebrate(quiet?: boolean): void;
  /** Back to idle, ending a running spark. */
  stop(): void;
  feedback(): SparkFeedback;
}

/** Whether the author's quiet hour ("一小时内只提示失败") still runs. */
export function quietHourActive(now: number = Date.now(), storage: Pick<Storage, "getItem"> | null = safeStorage()): boolean {
  const until = Number(storage?.getItem(QUIET_KEY) ?? NaN);
  return Number.isFinite(until) && until > now;
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function readArea(answer: unknown): { size: number; bounds: SparkBounds } | null {
  if (!Array.isArray(answer) || answer.length !== 5) return null;
  const [size, left, top, right, bottom] = answer.map((v) => (typeof v === "number" ? v : NaN));
  if (!Number.isInteger(size) || size < 1 || size > MAX_SPARK_PIXELS) return null;
  // A limit the back end could not give leaves that side unbounded.
  const side = (v: number) => (Number.isFinite(v) ? v : Infinity);
  return { size, bounds: { left: side(left), top: side(top), right: side(right), bottom: side(bottom) } };
}

export function createSparkController(deps: SparkDeps): SparkController {
  let state: SparkFeedback = "idle";
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame: number | null = null;
  let unwatch: (() => void) | null = null;
  // The effect's run: a new one makes every callback of the old one stale.
  let run = 0;
  let inFlight: Promise<unknown> | null = null;
  let sentAny = false;

  const set = (next: SparkFeedback) => {
    state = next;
    deps.onChange(next);
  };

  const endSpark = () => {
    run++;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (frame !== null) deps.cancelFrame(frame);
    frame = null;
    unwatch?.();
    unwatch = null;
    if (sentAny) {
      const last = inFlight ?? Promise.resolve();
      last
        .catch(() => undefined)
        .then(() => deps.sendFrame(END_FRAME))
        .catch(() => undefined);
    }
    inFlight = null;
    sentAny = false;
  };

  const leave = () => {
    if (state === "spark") endSpark();
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const toIdle = () => {
    leave();
    if (state !== "idle") set("idle");
  };

  const toStatic = () => {
    leave();
    set("static");
    timer = setTimeout(toIdle, STATIC_TIME);
  };

  const startFrames = async (mine: number) => {
    let area: ReturnType<typeof readArea>;
    try {
      area = readArea(await deps.sparkArea());
    } catch {
      area = null;
    }
    if (mine !== run) return;
    const canvas = area ? deps.makeCanvas() : null;
    const ctx = canvas?.getContext("2d", { willReadFrequently: true }) ?? null;
    if (!area || !canvas || !ctx) return toStatic();
    canvas.width = area.size;
    canvas.height = area.size;
    const ball = deps.ball();
    const scene: SparkScene = {
      rays: layoutRays(area.bounds, deps.panel()),
      colours: deps.colours(),
      bounds: area.bounds,
      pixels: area.size,
      ballOffset: ball.offset,
      ballRadius: ball.radius,
    };
    const start = deps.now();
    const step = () => {
      frame = null;
      if (mine !== run) return;
      const t = deps.now() - start;
      if (t >= SPARK_DURATION) return toIdle();
      drawSparkFrame(ctx, t, scene);
      const pixels = ctx.getImageData(0, 0, area.size, area.size).data;
      const sent = deps.sendFrame(new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength));
      sentAny = true;
      inFlight = sent;
      sent.then(
        (shown) => {
          if (mine !== run) return;
          if (shown !== true) return toStatic();
          frame = deps.requestFrame(step);
        },
        () => {
          if (mine === run) toStatic();
        },
      );
    };
    frame = deps.requestFrame(step);
  };

  const startSpark = () => {
    set("spark");
    const mine = ++run;
    timer = setTimeout(toIdle, SPARK_SAFETY);
    unwatch = deps.watchReducedMotion(() => {
      if (mine === run && deps.reducedMotion()) toStatic();
    });
    // Two frames first, so the ball's own change is on the screen.
    frame = deps.requestFrame(() => {
      frame = deps.requestFrame(() => {
        frame = null;
        void startFrames(mine);
      });
    });
  };

  return {
    celebrate(quiet = false) {
      if (state !== "idle") return;
      const canvas = quiet || deps.reducedMotion() ? null : deps.makeCanvas();
      if (!canvas || !canvas.getContext("2d")) return toStatic();
      startSpark();
    },
    stop: toIdle,
    feedback: () => state,
  };
}

/** The bytes as an ArrayBuffer of their own, copied only when they are part of a larger one. */
function wholeBuffer(bytes: Uint8Array): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  return (whole ? bytes.buffer : bytes.slice().buffer) as ArrayBuffer;
}

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

function makePageCanvas(): SparkCanvas | null {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(1, 1) as unknown as SparkCanvas;
  if (typeof document === "undefined") return null;
  const canvas = document.createElement("canvas");
  canvas.hidden = true;
  return canvas as unknown as SparkCanvas;
}

function styleColour(style: CSSStyleDeclaration, name: string, fallback: string): string {
  const value = style.getPropertyValue(name).trim();
  return /^#[0-9a-fA-F]{6}$/.test(value) ? value : fallback;
}

/** The page's side: the bridge, the animation frames and the ball's style. */
export function pageSparkDeps(
  ball: HTMLElement,
  page: { panel(): SparkRect | null; ball?(): { offset: number; radius: number }; onChange(feedback: SparkFeedback): void },
): SparkDeps {
  const motion = typeof matchMedia === "function" ? matchMedia(REDUCED_MOTION) : null;
  return {
    sparkArea: () => invoke("orb_spark_area"),
    sendFrame: (bytes) => invokeRaw("orb_spark_frame", wholeBuffer(bytes), {}),
    requestFrame: (step) => requestAnimationFrame(step),
    cancelFrame: (handle) => cancelAnimationFrame(handle),
    now: () => performance.now(),
    reducedMotion: () => motion?.matches ?? false,
    watchReducedMotion(changed) {
      motion?.addEventListener("change", changed);
      return () => motion?.removeEventListener("change", changed);
    },
    makeCanvas: makePageCanvas,
    colours() {
      const style = getComputedStyle(ball);
      return {
        deep: styleColour(style, "--orb-deep", "#3a3020"),
        band: styleColour(style, "--orb-band", "#d9a441"),
        shine: styleColour(style, "--orb-shine", "#ffe9a8"),
        glow: styleColour(style, "--orb-glow", "#ffd36b"),
      };
    },
    panel: page.panel,
    ball: page.ball ?? (() => ({ offset: 0, radius: 28 })),
    onChange: page.onChange,
  };
}
