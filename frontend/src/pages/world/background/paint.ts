// The drawn background of a map: sea, shore rings, land with hatching, grass,
// wetland reeds, widening rivers and ridges of little peaks, painted from the
// terrain of one era. Everything placed comes from a noise of the position and
// the seed, so the same terrain, style, seed, size and scheme paint the same
// pixels.
import type { Point } from "../../../bridge/wireWorld";

export type TerrainRole = "land" | "wetland" | "grass" | "river" | "ridge";
export const TERRAIN_ROLES: readonly TerrainRole[] = ["land", "wetland", "grass", "river", "ridge"];

export interface TerrainShape {
  role: TerrainRole;
  points: readonly Point[];
}

export interface Palette {
  sea: string;
  wave: string;
  land: string;
  coast: string;
  ink: string;
  shade: string;
  river: string;
  grassFill: string;
  grassStroke: string;
}

const GRASS_LIGHT = { grassFill: "#b2d79466", grassStroke: "#719858" };
const GRASS_DARK = { grassFill: "#477f5a55", grassStroke: "#92bd94" };

const PALETTES: Record<"sketch" | "paper", { light: Palette; dark: Palette }> = {
  sketch: {
    light: { sea: "#e6edf2", wave: "#c3d0da", land: "#fcfcfa", coast: "#5f6d7a", ink: "#8a949d", shade: "#dde2e5", river: "#8fb0c9", ...GRASS_LIGHT },
    dark: { sea: "#151a20", wave: "#2c3742", land: "#24282d", coast: "#8d9aa7", ink: "#77828d", shade: "#343a41", river: "#48728f", ...GRASS_DARK },
  },
  paper: {
    light: { sea: "#d6dccd", wave: "#b3bfac", land: "#f3e9d3", coast: "#69573f", ink: "#93805f", shade: "#dccfae", river: "#7c9ba0", ...GRASS_LIGHT },
    dark: { sea: "#191d1a", wave: "#333a33", land: "#332d23", coast: "#b09c78", ink: "#8c7b5c", shade: "#453c2d", river: "#587779", ...GRASS_DARK },
  },
};

export const palette = (style: "sketch" | "paper", dark: boolean): Palette => PALETTES[style][dark ? "dark" : "light"];

/** A number in [0, 1) from three numbers. */
export function noise(a: number, b: number, c: number): number {
  const v = Math.sin(127.1 * a + 311.7 * b + 74.7 * c) * 43758.5453;
  return v - Math.floor(v);
}

/** The pixels per map unit and the canvas size for a map. */
export function paintScale(width: number, height: number): { scale: number; width: number; height: number } {
  const scale = Math.min(1.7, 3600 / width, 2400 / height);
  return { scale, width: Math.ceil(width * scale), height: Math.ceil(height * scale) };
}

/** Four passes of bending every segment at its midpoint, by the noise of its ends. */
export function smooth(points: readonly Point[], closed: boolean, maxBend: number, seed: number): Point[] {
  let list: Point[] = points.map(([x, y]) => [x, y]);
  if (closed && list.length) list.push([list[0][0], list[0][1]]);
  for (let pass = 0; pass < 4; pass++) {
    const next: Point[] = [];
    for (let i = 0; i < list.length; i++) {
      const p = list[i];
      next.push(p);
      const q = list[i + 1];
      if (!q) break;
      const dx = q[0] - p[0];
      const dy = q[1] - p[1];
      const length = Math.hypot(dx, dy);
      const unit = length || 1;
      const bend = (noise(p[0] + q[0], p[1] + q[1], seed + pass) - 0.5) * Math.min(0.34 * length, maxBend);
      next.push([(p[0] + q[0]) / 2 + (-dy / unit) * bend, (p[1] + q[1]) / 2 + (dx / unit) * bend]);
    }
    list = next;
  }
  return list;
}

/** The drawing surface the painter needs: a part of a 2D canvas context. */
export type Pen = Pick<
  CanvasRenderingContext2D,
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "quadraticCurveTo"
  | "closePath"
  | "fill"
  | "stroke"
  | "clip"
  | "save"
  | "restore"
  | "fillRect"
  | "scale"
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "lineJoin"
  | "lineCap"
>;

/** A smoothed list as a path: quadratic curves through the midpoints, a straight end. */
export function tracePath(pen: Pen, list: readonly Point[]): void {
  if (!list.length) return;
  pen.moveTo(list[0][0], list[0][1]);
  for (let i = 1; i < list.length - 1; i++) {
    const [cx, cy] = list[i];
    const [nx, ny] = list[i + 1];
    pen.quadraticCurveTo(cx, cy, (cx + nx) / 2, (cy + ny) / 2);
  }
  const last = list[list.length - 1];
  pen.lineTo(last[0], last[1]);
}

export interface Box {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export function boundsOf(points: readonly Point[]): Box {
  const box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (const [x, y] of points) {
    box.minX = Math.min(box.minX, x);
    box.minY = Math.min(box.minY, y);
    box.maxX = Math.max(box.maxX, x);
    box.maxY = Math.max(box.maxY, y);
  }
  return box;
}

const SHORE_RINGS: readonly ["wave" | "sea", number][] = [
  ["wave", 40],
  ["sea", 38],
  ["wave", 26],
  ["sea", 23.6],
  ["wave", 13],
  ["sea", 10],
];

/** The corners of the 1000 × 640 tiles that cover a box, within the map. */
export function hatchTiles(box: Box, width: number, height: number): Point[] {
  const tiles: Point[] = [];
  const endX = Math.min(box.maxX, width);
  const endY = Math.min(box.maxY, height);
  for (let y = Math.max(0, Math.floor(box.minY / 640) * 640); y < endY; y += 640)
    for (let x = Math.max(0, Math.floor(box.minX / 1000) * 1000); x < endX; x += 1000) tiles.push([x, y]);
  return tiles;
}

/** The 150 hatch marks of one tile, each the point its three strokes hang from. */
export function hatchMarks([tx, ty]: Point, seed: number): Point[] {
  const marks: Point[] = [];
  for (let k = 0; k < 150; k++) marks.push([tx + noise(k + tx, 3 + ty, seed) * 1000, ty + noise(k + tx, 9 + ty, seed) * 640]);
  return marks;
}

/** Where the grass tufts of an outline's box stand. */
export function tuftPoints(box: Box, seed: number): Point[] {
  const tufts: Point[] = [];
  const x0 = Math.max(0, Math.floor((box.minX - 20) / 18) * 18) + 6;
  const y0 = Math.max(0, Math.floor((box.minY - 20) / 14) * 14) + 6;
  for (let x = x0; x < box.maxX + 18; x += 18) for (let y = y0; y < box.maxY + 14; y += 14) tufts.push([x + noise(x, y, seed) * 10, y + noise(y, x, seed) * 7]);
  return tufts;
}

/** Even-odd rule. */
export function inside([px, py]: Point, outline: readonly Point[]): boolean {
  let odd = false;
  for (let i = 0, j = outline.length - 1; i < outline.length; j = i++) {
    const [xi, yi] = outline[i];
    const [xj, yj] = outline[j];
    if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) odd = !odd;
  }
  return odd;
}

/** The reed clumps of a wetland: grid points inside it, each with its shift. */
export function reedPoints(outline: readonly Point[], seed: number): { x: number; y: number; e: number }[] {
  const box = boundsOf(outline);
  const reeds: { x: number; y: number; e: number }[] = [];
  for (let y = box.minY; y < box.maxY; y += 13)
    for (let x = box.minX + (y % 26 === 0 ? 14 : 0); x < box.maxX; x += 30) if (inside([x, y], outline)) reeds.push({ x, y, e: noise(x, y, seed) * 8 });
  return reeds;
}

export interface Peak {
  x: number;
  y: number;
  h: number;
}

/** The peaks along a ridge line, two per step, top first. */
export function ridgePeaks(line: readonly Point[], seed: number): Peak[] {
  const peaks: Peak[] = [];
  for (let i = 1; i < line.length; i++) {
    const [ax, ay] = line[i - 1];
    const [bx, by] = line[i];
    const steps = Math.max(1, Math.round(Math.hypot(bx - ax, by - ay) / 15));
    for (let k = 0; k < steps; k++) {
      const x = ax + ((bx - ax) * k) / steps;
      const y = ay + ((by - ay) * k) / steps;
      for (let j = 0; j < 2; j++) {
        const u = noise(x, y, seed + j);
        peaks.push({ x: x + (u - 0.5) * 15 + 15 * j - 7, y: y + (noise(y, x, seed + j) - 0.5) * 13 + 9 * j, h: 8 + 9 * u });
      }
    }
  }
  // A stable sort keeps the drawing order of peaks at one height.
  return peaks.sort((a, b) => a.y - b.y);
}

// How much of a long river or ridge is one piece of a painting in slices.
const SEGMENTS_PER_STEP = 64;
const PEAKS_PER_STEP = 200;

export interface PaintInput {
  terrain: readonly TerrainShape[];
  style: "sketch" | "paper";
  seed: number;
  dark: boolean;
  overlay: boolean;
  width: number;
  height: number;
}

const strokeSegments = (pen: Pen, segments: readonly [number, number, number, number][]) => {
  pen.beginPath();
  for (const [x1, y1, x2, y2] of segments) {
    pen.moveTo(x1, y1);
    pen.lineTo(x2, y2);
  }
  pen.stroke();
};

function silhouette(pen: Pen, { x, y, h }: Peak, r: number) {
  pen.beginPath();
  pen.moveTo(x - r, y);
  pen.quadraticCurveTo(x - 0.4 * r, y - 0.5 * h, x, y - h);
  pen.quadraticCurveTo(x + 0.45 * r, y - 0.4 * h, x + r, y);
}

/** Paints the terrain in map units onto a pen already scaled to the canvas. */
export function paintOnto(pen: Pen, input: PaintInput): void {
  const steps = paintSteps(pen, input);
  while (!steps.next().done);
}

/**
 * The same painting one piece at a time (an outline of a pass, a river, a run
 * of peaks): it stops after each, so a big terrain can be painted between the
 * page's other tasks, in the same order onto the same pen.
 */
export function* paintSteps(pen: Pen, input: PaintInput): Generator<void, void, void> {
  const { seed, width, height } = input;
  const colours = palette(input.style, input.dark);
  const of = (role: TerrainRole) => input.terrain.filter((s) => s.role === role && s.points.length > 0);
  pen.lineJoin = "round";
  pen.lineCap = "round";
  if (!input.overlay) {
    pen.fillStyle = colours.sea;
    pen.fillRect(0, 0, width, height);
  }

  const lands = of("land").map((s) => smooth(s.points, true, 34, seed));
  for (const [colour, lineWidth] of SHORE_RINGS) {
    pen.strokeStyle = colours[colour];
    pen.lineWidth = lineWidth;
    for (const outline of lands) {
      pen.beginPath();
      tracePath(pen, outline);
      pen.closePath();
      pen.stroke();
      yield;
    }
  }
  for (const outline of lands) {
    pen.beginPath();
    tracePath(pen, outline);
    pen.closePath();
    pen.fillStyle = colours.land;
    pen.fill();
    pen.strokeStyle = colours.coast;
    pen.lineWidth = 1.7;
    pen.stroke();
    yield;
  }
  for (const outline of lands) {
    pen.save();
    pen.beginPath();
    tracePath(pen, outline);
    pen.closePath();
    pen.clip();
    pen.strokeStyle = colours.shade;
    pen.lineWidth = 1.3;
    for (const tile of hatchTiles(boundsOf(outline), width, height))
      strokeSegments(
        pen,
        hatchMarks(tile, seed).flatMap(([x, y]): [number, number, number, number][] => [
          [x - 4, y, x - 2, y - 4],
          [x, y, x, y - 5],
          [x + 4, y, x + 2, y - 4],
        ]),
      );
    pen.restore();
    yield;
  }

  for (const { points } of of("grass")) {
    pen.save();
    pen.beginPath();
    points.forEach(([x, y], i) => (i ? pen.lineTo(x, y) : pen.moveTo(x, y)));
    pen.closePath();
    pen.fillStyle = colours.grassFill;
    pen.fill();
    pen.clip();
    pen.strokeStyle = colours.grassStroke;
    pen.lineWidth = 1.35;
    pen.beginPath();
    for (const [x, y] of tuftPoints(boundsOf(points), seed)) {
      pen.moveTo(x - 3, y - 3);
      pen.lineTo(x, y);
      pen.lineTo(x + 2, y - 5);
    }
    pen.stroke();
    pen.restore();
    yield;
  }

  pen.strokeStyle = colours.river;
  pen.lineWidth = 1.3;
  for (const { points } of of("wetland")) {
    strokeSegments(
      pen,
      reedPoints(points, seed).flatMap(({ x, y, e }): [number, number, number, number][] => [
        [x - 8 + e, y, x + 8 + e, y],
        [x - 2 + e, y - 2, x - 2 + e, y - 7],
        [x + 3 + e, y - 2, x + 4 + e, y - 6],
      ]),
    );
    yield;
  }

  for (const { points } of of("river")) {
    const course = smooth(points, false, 13, seed);
    for (let t = 1; t < course.length; t++) {
      if (t % SEGMENTS_PER_STEP === 0) yield;
      pen.strokeStyle = colours.river;
      pen.lineWidth = 1.6 + (3.2 * t) / course.length;
      pen.beginPath();
      pen.moveTo(course[t - 1][0], course[t - 1][1]);
      pen.lineTo(course[t][0], course[t][1]);
      pen.stroke();
    }
    yield;
  }

  const peaks = of("ridge").flatMap(({ points }) => ridgePeaks(points, seed));
  peaks.sort((a, b) => a.y - b.y);
  for (const [i, peak] of peaks.entries()) {
    if (i > 0 && i % PEAKS_PER_STEP === 0) yield;
    const { x, y, h } = peak;
    const r = 0.86 * h;
    silhouette(pen, peak, r);
    pen.fillStyle = colours.land;
    pen.fill();
    pen.beginPath();
    pen.moveTo(x, y - h);
    pen.quadraticCurveTo(x + 0.45 * r, y - 0.4 * h, x + r, y);
    pen.lineTo(x + 0.3 * r, y);
    pen.quadraticCurveTo(x + 0.2 * r, y - 0.5 * h, x, y - h);
    pen.fillStyle = colours.shade;
    pen.fill();
    silhouette(pen, peak, r);
    pen.strokeStyle = colours.ink;
    pen.lineWidth = 1.2;
    pen.stroke();
  }
}

/** Paints onto a new canvas of the map's painting size. */
export function paintCanvas(input: PaintInput): HTMLCanvasElement {
  const size = paintScale(input.width, input.height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return canvas;
  ctx.scale(size.scale, size.scale);
  paintOnto(ctx, input);
  return canvas;
}

/** The painted background as a PNG data URL. */
export const paintTerrain = (input: PaintInput): string => paintCanvas(input).toDataURL("image/png");
