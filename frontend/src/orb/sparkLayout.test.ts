import { describe, expect, it } from "vitest";
import { layoutRays, MAX_RAYS, type Ray, type SparkBounds, type SparkRect } from "./sparkLayout";

const end = (r: Ray) => [r.length * Math.cos(r.angle), r.length * Math.sin(r.angle)];

function expectInside(rays: Ray[], b: SparkBounds) {
  for (const r of rays) {
    const [x, y] = end(r);
    const m = r.size + 5;
    expect(x).toBeGreaterThanOrEqual(m - b.left);
    expect(x).toBeLessThanOrEqual(b.right - m);
    expect(y).toBeGreaterThanOrEqual(m - b.top);
    expect(y).toBeLessThanOrEqual(b.bottom - m);
  }
}

describe("layoutRays", () => {
  it("places all rays apart from each other when the ball has room, the same each time", () => {
    const open = { left: 200, top: 112, right: 300, bottom: 150 };
    const rays = layoutRays(open, null);
    expect(rays).toHaveLength(MAX_RAYS);
    expect(layoutRays({ ...open }, null)).toEqual(rays);
    expectInside(rays, open);
    for (const [i, a] of rays.entries())
      for (const b of rays.slice(i + 1)) {
        const [ax, ay] = end(a);
        const [bx, by] = end(b);
        expect(Math.hypot(ax - bx, ay - by)).toBeGreaterThanOrEqual(a.size + b.size + 8);
      }
    // Each ray takes its preferred length, or another that fits.
    for (const r of rays) expect([88, 52, 72, 92, 65, 79, 91, 56, 73]).toContain(r.length);
  });

  it("sends no ray towards a screen corner the ball sits in", () => {
    const corner = { left: 30, top: 34, right: 900, bottom: 700 };
    const rays = layoutRays(corner, null);
    expect(rays.length).toBeGreaterThan(3);
    expectInside(rays, corner);
    const towardsCorner = rays.filter((r) => Math.cos(r.angle) < -0.2 && Math.sin(r.angle) < -0.2);
    expect(towardsCorner).toEqual([]);
  });

  it("keeps rays out of an open panel beside the ball", () => {
    const open = { left: 300, top: 300, right: 300, bottom: 300 };
    const panel: SparkRect = { left: 20, top: -70, right: 320, bottom: 90 };
    const rays = layoutRays(open, panel);
    expect(rays.length).toBeGreaterThan(3);
    for (const r of rays) {
      const [x, y] = end(r);
      const m = r.size + 5;
      const inPanel = x > panel.left - m && x < panel.right + m && y > panel.top - m && y < panel.bottom + m;
      expect(inPanel).toBe(false);
    }
    expect(layoutRays(open, null).some((r) => Math.cos(r.angle) > 0.7)).toBe(true);
  });

  it("places nothing when no direction has room", () => {
    expect(layoutRays({ left: 40, top: 40, right: 40, bottom: 40 }, null)).toEqual([]);
  });
});
