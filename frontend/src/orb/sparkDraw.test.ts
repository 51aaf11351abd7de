import { describe, expect, it } from "vitest";
import { drawSparkFrame, type SparkScene } from "./sparkDraw";
import { layoutRays } from "./sparkLayout";
import { recordingContext } from "../test/sparkCanvas";

const colours = { deep: "#302418", band: "#d9a441", shine: "#ffe9a8", glow: "#ffc24d" };
const open = { left: 200, top: 200, right: 200, bottom: 200 };

function scene(bounds = open, pixels = 224): SparkScene {
  return { rays: layoutRays(bounds, null), colours, bounds, pixels, ballOffset: 0, ballRadius: 28 };
}

const painting = new Set(["fill", "stroke", "fillRect"]);

describe("drawSparkFrame", () => {
  it.each([-5, 0, 1160, 1500])("draws nothing at %d ms", (t) => {
    const { ctx, log } = recordingContext();
    drawSparkFrame(ctx, t, scene());
    expect(log.filter((e) => painting.has(e.op))).toEqual([]);
    expect(log.some((e) => e.op === "clearRect")).toBe(true);
  });

  it("draws in 224 units whatever the canvas's pixels", () => {
    const { ctx, log } = recordingContext();
    drawSparkFrame(ctx, 300, scene(open, 336));
    expect(log[0]).toEqual({ op: "setTransform", args: [1.5, 0, 0, 1.5, 0, 0] });
    expect(log.find((e) => e.op === "clearRect")?.args).toEqual([0, 0, 224, 224]);
  });

  it("paints the flash, the rays and the centre star in the middle of the effect", () => {
    const { ctx, log } = recordingContext();
    drawSparkFrame(ctx, 460, scene());
    const fills = log.filter((e) => e.op === "=fillStyle").map((e) => e.args[0]);
    expect(fills).toContain("#fffef1"); // star bodies
    expect(log.filter((e) => e.op === "bezierCurveTo").length).toBeGreaterThanOrEqual(4);
    expect(log.filter((e) => e.op === "=strokeStyle").map((e) => e.args[0])).toContain("#ffffee"); // the halo's ring
  });

  it("cuts the picture off softly only at bounds nearer than the canvas's half", () => {
    for (const [bounds, cuts] of [
      [open, 0],
      [{ left: 40, top: 200, right: 112, bottom: 90 }, 2],
    ] as const) {
      const { ctx, log } = recordingContext();
      drawSparkFrame(ctx, 700, scene(bounds));
      const cut = log.findIndex((e) => e.op === "=globalCompositeOperation" && e.args[0] === "destination-in");
      const gradients = log.slice(cut).filter((e) => e.op === "createLinearGradient");
      expect(cut >= 0 ? gradients.map((g) => g.args) : []).toEqual(
        cuts === 0
          ? []
          : [
              [-40, 0, -34, 0],
              [-90, 0, -84, 0],
            ],
      );
    }
  });
});
