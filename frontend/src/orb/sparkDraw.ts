/**
 * One frame of the spark effect: the halo and flash of the ball, the rays'
 * stars flying in and bursting out along their trails, the centre star, and
 * the picture faded out softly at the work area's edges. Drawn in a canvas
 * of 224 × 224 units whatever its pixel size.
 */
import { clamp01, easeOut, type Ray, type SparkBounds } from "./sparkLayout";

export type SparkContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Six-digit hexadecimal colours ("#rrggbb") of the ball's style. */
export interface SparkColours {
  deep: string;
  band: string;
  shine: string;
  glow: string;
}

export interface SparkScene {
  rays: Ray[];
  colours: SparkColours;
  bounds: SparkBounds;
  /** The canvas's width and height in pixels. */
  pixels: number;
  /** The ball's horizontal offset from the canvas centre, and its radius. */
  ballOffset: number;
  ballRadius: number;
}

export const CANVAS_UNITS = 224;
export const SPARK_DURATION = 1160;
const HALF = CANVAS_UNITS / 2;
const FADE_EDGE = 6;

const transparent = (colour: string): string => colour + "00";

function glow(ctx: SparkContext, x: number, y: number, radius: number, colour: string, opacity: number): void {
  if (opacity <= 0 || radius <= 0) return;
  const g = ctx.createRadialGradient(x, y, 0, x, y, radius);
  g.addColorStop(0, colour);
  g.addColorStop(1, transparent(colour));
  ctx.globalAlpha = Math.min(1, opacity);
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, Math.PI * 2);
  ctx.fill();
}

// Control points of a side from a tip on the vertical axis towards one on the
// horizontal axis; a side that starts on the horizontal axis takes them in the
// other order.
const SIDES: [number, number, number, number][] = [
  [0, -1, 1, 0],
  [1, 0, 0, 1],
  [0, 1, -1, 0],
  [-1, 0, 0, -1],
];

function starPath(ctx: SparkContext): void {
  ctx.beginPath();
  ctx.moveTo(0, -1);
  for (const [fx, fy, tx, ty] of SIDES) {
    const sx = fx + tx;
    const sy = fy + ty;
    const near = [0.15 * sx, 0.24 * sy];
    const far = [0.21 * sx, 0.17 * sy];
    const [a, b] = fx === 0 ? [near, far] : [far, near];
    ctx.bezierCurveTo(a[0], a[1], b[0], b[1], tx, ty);
  }
  ctx.closePath();
}

function star(ctx: SparkContext, x: number, y: number, radius: number, turn: number, colour: string, deep: string, opacity: number): void {
  if (radius < 0.3 || opacity <= 0) return;
  glow(ctx, x, y, radius * 1.75, colour, 0.63 * opacity);
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(turn);
  ctx.scale(0.82 * radius, radius);
  starPath(ctx);
  ctx.restore();
  ctx.lineJoin = "round";
  ctx.globalAlpha = Math.min(1, 0.74 * opacity);
  ctx.strokeStyle = deep;
  ctx.lineWidth = 3;
  ctx.stroke();
  ctx.globalAlpha = Math.min(1, opacity);
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1.5;
  ctx.stroke();
  ctx.fillStyle = "#fffef1";
  ctx.fill();
}

function trail(ctx: SparkContext, start: number, end: number, bend: number, colour: string, deep: string, opacity: number): void {
  if (opacity <= 0 || start === end) return;
  ctx.beginPath();
  ctx.moveTo(start, 0);
  ctx.quadraticCurveTo((start + end) / 2, 0, end, bend);
  const under = ctx.createLinearGradient(start, 0, end, 0);
  under.addColorStop(0, deep);
  under.addColorStop(1, transparent(deep));
  ctx.globalAlpha = Math.min(1, 0.39 * opacity);
  ctx.strokeStyle = under;
  ctx.lineWidth = 2.6;
  ctx.stroke();
  const over = ctx.createLinearGradient(start, 0, end, 0);
  over.addColorStop(0, "#ffffff");
  over.addColorStop(0.38, colour);
  over.addColorStop(1, transparent(colour));
  ctx.globalAlpha = Math.min(1, opacity);
  ctx.strokeStyle = over;
  ctx.lineWidth = 1.6;
  ctx.stroke();
}

function rayColour(i: number, c: SparkColours): string {
  return [c.glow, c.band, c.shine][i % 3];
}

function drawRay(ctx: SparkContext, ray: Ray, i: number, t: number, c: SparkColours): void {
  const colour = rayColour(i, c);
  ctx.save();
  ctx.rotate(ray.angle);
  const u = (t - 59 * (i % 3) - 8 * (i % 5)) / 302;
  if (u > 0 && u < 1) {
    const at = ray.length * (1 - u ** 2.5);
    const opacity = easeOut(3 * u) * clamp01(6 * (1 - u));
    trail(ctx, at, Math.min(ray.length + 5, at + 35 * u), 4 * u, colour, c.deep, opacity);
    star(ctx, at, 0, ray.size * 0.68 * (0.7 + 0.5 * u), -ray.angle + 0.32 * u, colour, c.deep, opacity);
  }
  const w = (t - 438 - 13 * (i % 5)) / 640;
  if (w > 0 && w < 1) {
    const at = ray.length * easeOut(1.58 * w);
    const fade = clamp01((1 - w) * (2.4 + 0.52 * (i % 4)));
    const twinkle = 0.9 + 0.16 * Math.sin(15 * w + 1.7 * i);
    const growth = easeOut(4.5 * w) * (1 + 0.15 * Math.sin(10 * w)) * twinkle;
    trail(ctx, at, Math.max(4, at - 42), -3, colour, c.deep, clamp01(1 - 2.3 * w));
    star(ctx, at, 0, ray.size * growth * (0.58 + 0.42 * fade), -ray.angle + 0.19 * Math.sin(i + 6 * w), colour, c.deep, fade);
    if (i % 2 === 0 && at > 36) {
      glow(ctx, 0.75 * at, 5, 2.5, c.glow, fade);
      glow(ctx, 0.58 * at, -7, 1.9, c.shine, fade);
    }
  }
  ctx.restore();
}

/** Keeps the picture inside each bound nearer than the canvas's half, with a soft edge. */
function fadeAtBounds(ctx: SparkContext, bounds: SparkBounds): void {
  ctx.save();
  ctx.translate(HALF, HALF);
  ctx.globalCompositeOperation = "destination-in";
  ctx.globalAlpha = 1;
  for (const distance of [bounds.left, bounds.top, bounds.right, bounds.bottom]) {
    if (distance < HALF) {
      const g = ctx.createLinearGradient(-distance, 0, -distance + FADE_EDGE, 0);
      g.addColorStop(0, "rgba(0,0,0,0)");
      g.addColorStop(1, "rgba(0,0,0,1)");
      ctx.fillStyle = g;
      ctx.fillRect(-CANVAS_UNITS, -CANVAS_UNITS, 2 * CANVAS_UNITS, 2 * CANVAS_UNITS);
    }
    ctx.rotate(Math.PI / 2);
  }
  ctx.restore();
}

/** Draws the frame at `t` milliseconds into the effect; empty outside it. */
export function drawSparkFrame(ctx: SparkContext, t: number, scene: SparkScene): void {
  const unit = scene.pixels / CANVAS_UNITS;
  ctx.setTransform(unit, 0, 0, unit, 0, 0);
  ctx.globalCompositeOperation = "source-over";
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, CANVAS_UNITS, CANVAS_UNITS);
  if (t <= 0 || t >= SPARK_DURATION) return;
  const c = scene.colours;
  const r = scene.ballRadius;
  ctx.save();
  ctx.translate(HALF + scene.ballOffset, HALF);
  const h = clamp01((t - 90) / 330) ** 1.7 * (1 - easeOut((t - 460) / 300));
  const p = Math.max(0, 1 - Math.abs(t - 460) / 86);
  glow(ctx, 0, 0, 1.64 * r, c.shine, 0.76 * h);
  glow(ctx, 0, 0, 0.96 * r, "#ffffff", 0.54 * h + 0.55 * p);
  if (h > 0) {
    ctx.globalAlpha = Math.min(1, h);
    ctx.strokeStyle = "#ffffee";
    ctx.lineWidth = 1 + 1.5 * h;
    ctx.beginPath();
    ctx.arc(0, 0, Math.max(0, r - 2), 0, Math.PI * 2);
    ctx.stroke();
  }
  scene.rays.forEach((ray, i) => drawRay(ctx, ray, i, t, c));
  star(ctx, 0, 0, 19 * p, 0.14, c.shine, c.deep, p);
  ctx.restore();
  fadeAtBounds(ctx, scene.bounds);
}
