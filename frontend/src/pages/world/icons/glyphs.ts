// The map icons as small line drawings on a canvas, in a box of ±1 around the
// given centre, so a marker reads the same at every zoom and in both schemes.
type Ctx = CanvasRenderingContext2D;

const poly = (ctx: Ctx, points: readonly number[], close = false) => {
  ctx.moveTo(points[0], points[1]);
  for (let i = 2; i < points.length; i += 2) ctx.lineTo(points[i], points[i + 1]);
  if (close) ctx.closePath();
};
const ring = (ctx: Ctx, x: number, y: number, r: number) => {
  ctx.moveTo(x + r, y);
  ctx.arc(x, y, r, 0, Math.PI * 2);
};

// Each drawing adds to one path in the unit box; `fill` ones are filled too.
const GLYPHS: Record<string, { path: (ctx: Ctx) => void; fill?: boolean }> = {
  dot: { path: (c) => ring(c, 0, 0, 0.35), fill: true },
  town: {
    path: (c) => (poly(c, [-0.8, 0.7, -0.8, -0.1, -0.4, -0.5, 0, -0.1, 0, 0.7], true), poly(c, [0, 0.7, 0, -0.4, 0.4, -0.75, 0.8, -0.4, 0.8, 0.7], true)),
  },
  house: {
    path: (c) => (
      poly(c, [-0.7, -0.05, 0, -0.7, 0.7, -0.05]),
      poly(c, [-0.5, -0.2, -0.5, 0.7, 0.5, 0.7, 0.5, -0.2]),
      poly(c, [-0.12, 0.7, -0.12, 0.25, 0.12, 0.25, 0.12, 0.7])
    ),
  },
  tower: {
    path: (c) =>
      poly(
        c,
        [
          -0.35, 0.75, -0.25, -0.4, -0.45, -0.4, -0.45, -0.75, -0.15, -0.75, -0.15, -0.6, 0.15, -0.6, 0.15, -0.75, 0.45, -0.75, 0.45, -0.4, 0.25, -0.4, 0.35,
          0.75,
        ],
        true,
      ),
  },
  port: {
    path: (c) => (
      ring(c, 0, -0.6, 0.15),
      poly(c, [0, -0.45, 0, 0.7]),
      poly(c, [-0.35, -0.2, 0.35, -0.2]),
      c.moveTo(-0.65, 0.15),
      c.quadraticCurveTo(-0.5, 0.75, 0, 0.7),
      c.quadraticCurveTo(0.5, 0.75, 0.65, 0.15)
    ),
  },
  person: { path: (c) => (ring(c, 0, -0.45, 0.28), c.moveTo(-0.6, 0.75), c.quadraticCurveTo(-0.55, 0, 0, 0), c.quadraticCurveTo(0.55, 0, 0.6, 0.75)) },
  prop: { path: (c) => (ring(c, -0.4, -0.3, 0.28), poly(c, [-0.2, -0.1, 0.65, 0.65]), poly(c, [0.3, 0.35, 0.45, 0.2]), poly(c, [0.48, 0.52, 0.62, 0.38])) },
  flag: { path: (c) => (poly(c, [-0.5, 0.8, -0.5, -0.75]), poly(c, [-0.5, -0.75, 0.6, -0.45, -0.5, -0.1])) },
  ridge: { path: (c) => (poly(c, [-0.85, 0.6, -0.3, -0.5, 0.1, 0.2]), poly(c, [-0.1, -0.1, 0.3, -0.7, 0.85, 0.6])) },
  leaf: {
    path: (c) => (c.moveTo(-0.6, 0.6), c.quadraticCurveTo(-0.7, -0.6, 0.7, -0.7), c.quadraticCurveTo(0.6, 0.7, -0.6, 0.6), poly(c, [-0.6, 0.6, 0.3, -0.3])),
  },
  horse: { path: (c) => poly(c, [-0.6, 0.75, -0.45, 0.05, -0.2, -0.55, 0.1, -0.75, 0.55, -0.3, 0.35, -0.15, 0.1, -0.3, 0.2, 0.2, 0.3, 0.75]) },
  scroll: {
    path: (c) => (
      poly(c, [-0.45, -0.6, 0.55, -0.6, 0.55, 0.45]),
      poly(c, [-0.55, -0.45, -0.55, 0.6, 0.45, 0.6]),
      poly(c, [-0.25, -0.2, 0.25, -0.2]),
      poly(c, [-0.25, 0.15, 0.25, 0.15])
    ),
  },
  coin: { path: (c) => (ring(c, 0, 0, 0.7), c.rect(-0.2, -0.2, 0.4, 0.4)) },
  ore: {
    path: (c) => (
      poly(c, [-0.7, 0.2, -0.35, -0.55, 0.35, -0.6, 0.7, 0.1, 0.25, 0.65, -0.4, 0.6], true),
      poly(c, [-0.35, -0.55, 0, 0, 0.35, -0.6]),
      poly(c, [0, 0, 0.25, 0.65])
    ),
  },
  grain: {
    path: (c) => (
      poly(c, [0, 0.8, 0, -0.8]),
      poly(c, [0, -0.45, -0.35, -0.65]),
      poly(c, [0, -0.45, 0.35, -0.65]),
      poly(c, [0, -0.1, -0.4, -0.3]),
      poly(c, [0, -0.1, 0.4, -0.3]),
      poly(c, [0, 0.25, -0.4, 0.05]),
      poly(c, [0, 0.25, 0.4, 0.05])
    ),
  },
  star: { path: (c) => poly(c, starPoints(), true), fill: true },
  crown: { path: (c) => poly(c, [-0.7, 0.5, -0.75, -0.45, -0.35, 0, 0, -0.6, 0.35, 0, 0.75, -0.45, 0.7, 0.5], true) },
  road: { path: (c) => (poly(c, [-0.5, 0.8, -0.15, -0.8]), poly(c, [0.5, 0.8, 0.15, -0.8]), poly(c, [0, 0.5, 0, 0.2]), poly(c, [0, -0.1, 0, -0.35])) },
  river: {
    path: (c) => [-0.4, 0.1, 0.6].forEach((y) => (c.moveTo(-0.75, y), c.quadraticCurveTo(-0.4, y - 0.35, 0, y), c.quadraticCurveTo(0.4, y + 0.35, 0.75, y))),
  },
  book: { path: (c) => (poly(c, [0, -0.5, -0.75, -0.7, -0.75, 0.55, 0, 0.75, 0.75, 0.55, 0.75, -0.7], true), poly(c, [0, -0.5, 0, 0.75])) },
};

function starPoints(): number[] {
  const out: number[] = [];
  for (let i = 0; i < 10; i++) {
    const r = i % 2 ? 0.35 : 0.85;
    const a = -Math.PI / 2 + (i * Math.PI) / 5;
    out.push(Math.cos(a) * r, Math.sin(a) * r + 0.08);
  }
  return out;
}

export const hasGlyph = (name: string) => name in GLYPHS;

/** Draws the icon centred at (x, y) with half-size r, in map units; `line` is the stroke width in the same units. */
export function drawGlyph(ctx: Ctx, name: string, x: number, y: number, r: number, color: string, line: number): void {
  const glyph = GLYPHS[name] ?? GLYPHS.dot;
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(r, r);
  ctx.beginPath();
  glyph.path(ctx);
  ctx.strokeStyle = color;
  ctx.lineWidth = line / r;
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  if (glyph.fill) {
    ctx.fillStyle = color;
    ctx.fill();
  }
  ctx.stroke();
  ctx.restore();
}

/** A marker: a disc in the role's colour with the icon drawn over it in the page's ground colour. */
export function drawMarker(ctx: Ctx, name: string, x: number, y: number, px: number, disc: string, ground: string): void {
  if (name === "dot") {
    ctx.beginPath();
    ctx.arc(x, y, 6 * px, 0, Math.PI * 2);
    ctx.fillStyle = disc;
    ctx.fill();
    return;
  }
  ctx.beginPath();
  ctx.arc(x, y, 9 * px, 0, Math.PI * 2);
  ctx.fillStyle = disc;
  ctx.fill();
  drawGlyph(ctx, name, x, y, 6 * px, ground, 1.4 * px);
}
