import { describe, expect, it } from "vitest";
import type { Point } from "../../../bridge/wireWorld";
import { paintInSlices } from "./painting";
import { hatchMarks, hatchTiles, inside, noise, paintOnto, paintScale, reedPoints, ridgePeaks, smooth, tuftPoints, type PaintInput, type Pen } from "./paint";

/** A pen that writes down what is drawn, with the colour and width of every fill and stroke. */
function recorder() {
  const log: string[] = [];
  const pen = {
    fillStyle: "",
    strokeStyle: "",
    lineWidth: 1,
    lineJoin: "miter",
    lineCap: "butt",
    beginPath: () => {},
    moveTo: (x: number, y: number) => log.push(`M${x.toFixed(3)},${y.toFixed(3)}`),
    lineTo: (x: number, y: number) => log.push(`L${x.toFixed(3)},${y.toFixed(3)}`),
    quadraticCurveTo: (a: number, b: number, x: number, y: number) => log.push(`Q${a.toFixed(3)},${b.toFixed(3)},${x.toFixed(3)},${y.toFixed(3)}`),
    closePath: () => log.push("Z"),
    fill: () => log.push(`fill ${pen.fillStyle}`),
    stroke: () => log.push(`stroke ${pen.strokeStyle} ${pen.lineWidth}`),
    clip: () => log.push("clip"),
    save: () => {},
    restore: () => log.push("restore"),
    fillRect: (x: number, y: number, w: number, h: number) => log.push(`rect ${pen.fillStyle} ${x},${y},${w},${h}`),
    scale: () => {},
  };
  return { pen: pen as unknown as Pen, log };
}

const land: Point[] = [
  [100, 100],
  [400, 120],
  [380, 400],
  [120, 360],
];
const input = (over: Partial<PaintInput> = {}): PaintInput => ({
  terrain: [
    { role: "land", points: land },
    { role: "grass", points: land },
    { role: "wetland", points: land },
    {
      role: "river",
      points: [
        [150, 150],
        [350, 300],
      ],
    },
    {
      role: "ridge",
      points: [
        [200, 200],
        [300, 220],
      ],
    },
  ],
  style: "sketch",
  seed: 7,
  dark: false,
  overlay: false,
  width: 1000,
  height: 640,
  ...over,
});
const paint = (over: Partial<PaintInput> = {}) => {
  const { pen, log } = recorder();
  paintOnto(pen, input(over));
  return log;
};

describe("the drawn background", () => {
  it("noise is the fractional part of the sine", () => {
    const v = Math.sin(127.1 * 1 + 311.7 * 2 + 74.7 * 3) * 43758.5453;
    expect(noise(1, 2, 3)).toBe(v - Math.floor(v));
    for (const [a, b, c] of [
      [0, 0, 0],
      [-5.5, 3, 9],
      [1e4, 2e4, 7],
    ]) {
      const n = noise(a, b, c);
      expect(n >= 0 && n < 1).toBe(true);
    }
  });

  it.each([
    [1000, 640, 1.7, 1700, 1088],
    [8000, 5120, 0.45, 3600, 2304],
    [1500, 5120, 2400 / 5120, 704, 2400],
  ])("a %i × %i map is painted at %f on %i × %i pixels", (w, h, scale, pw, ph) => {
    expect(paintScale(w, h)).toEqual({ scale, width: pw, height: ph });
  });

  it("smoothing bends every segment in four passes and keeps the ends", () => {
    const open = smooth(
      [
        [0, 0],
        [100, 0],
      ],
      false,
      13,
      7,
    );
    expect(open.length).toBe(17);
    expect(open[0]).toEqual([0, 0]);
    expect(open[16]).toEqual([100, 0]);
    // The first pass moves the midpoint straight up or down, by at most the maximum bend.
    const once = (noise(100, 0, 7) - 0.5) * Math.min(34, 13);
    expect(open[8][0]).toBe(50);
    expect(Math.abs(open[8][1] - once)).toBeLessThan(1e-9);
    const closed = smooth(land, true, 34, 7);
    expect(closed.length).toBe(4 * 16 + 1);
    expect(closed[closed.length - 1]).toEqual(land[0]);
    // A zero-length segment is bent by nothing and gives no NaN.
    expect(
      smooth(
        [
          [5, 5],
          [5, 5],
        ],
        false,
        13,
        1,
      ).every(([x, y]) => x === 5 && y === 5),
    ).toBe(true);
  });

  it("paints sea, shore rings, land, hatching, grass, reeds, rivers and ridges in that order", () => {
    const log = paint();
    const events = log.filter((l) => !/^[MLQZ]/.test(l));
    expect(events[0]).toBe("rect #e6edf2 0,0,1000,640");
    expect(events.slice(1, 7)).toEqual([
      "stroke #c3d0da 40",
      "stroke #e6edf2 38",
      "stroke #c3d0da 26",
      "stroke #e6edf2 23.6",
      "stroke #c3d0da 13",
      "stroke #e6edf2 10",
    ]);
    expect(events.slice(7, 9)).toEqual(["fill #fcfcfa", "stroke #5f6d7a 1.7"]);
    const order = [
      "stroke #dde2e5 1.3",
      "fill #b2d79466",
      "stroke #719858 1.35",
      "stroke #8fb0c9 1.3",
      `stroke #8fb0c9 ${1.6 + 3.2 / 17}`,
      "stroke #8a949d 1.2",
    ];
    const firsts = order.map((e) => events.indexOf(e));
    expect(firsts.every((at) => at > 8)).toBe(true);
    expect([...firsts].sort((a, b) => a - b)).toEqual(firsts);
    // The river widens: its last segment is drawn at 1.6 + 3.2 × 16 ÷ 17.
    expect(events).toContain(`stroke #8fb0c9 ${1.6 + (3.2 * 16) / 17}`);
  });

  it("an overlay leaves out the sea, and an era without terrain is plain sea", () => {
    expect(paint({ overlay: true }).some((l) => l.startsWith("rect"))).toBe(false);
    expect(paint({ terrain: [] })).toEqual(["rect #e6edf2 0,0,1000,640"]);
  });

  it("the same input paints the same, and another seed moves the drawing but not the shapes", () => {
    expect(paint()).toEqual(paint());
    const other = paint({ seed: 8 });
    expect(other).not.toEqual(paint());
    expect(other.length).toBeGreaterThan(100);
  });

  it.each([
    ["sketch", true, "#151a20", "#24282d"],
    ["paper", false, "#d6dccd", "#f3e9d3"],
    ["paper", true, "#191d1a", "#332d23"],
  ] as const)("style %s in the %s scheme takes its palette", (style, dark, sea, landColour) => {
    const log = paint({ style, dark });
    expect(log[0]).toBe(`rect ${sea} 0,0,1000,640`);
    expect(log).toContain(`fill ${landColour}`);
    expect(log).toContain(`fill ${dark ? "#477f5a55" : "#b2d79466"}`);
  });

  it("hatch tiles cover the box from the tile it starts in, within the map", () => {
    expect(hatchTiles({ minX: 1200, minY: 700, maxX: 2100, maxY: 1300 }, 8000, 5120)).toEqual([
      [1000, 640],
      [2000, 640],
      [1000, 1280],
      [2000, 1280],
    ]);
    expect(hatchTiles({ minX: -50, minY: -10, maxX: 1500, maxY: 300 }, 1000, 640)).toEqual([[0, 0]]);
    const marks = hatchMarks([1000, 640], 7);
    expect(marks.length).toBe(150);
    expect(marks[3]).toEqual([1000 + noise(1003, 643, 7) * 1000, 640 + noise(1003, 649, 7) * 640]);
  });

  it("tufts stand on an 18 × 14 grid from the box's corner", () => {
    const tufts = tuftPoints({ minX: 50, minY: 40, maxX: 90, maxY: 60 }, 3);
    // Columns 24 … 96 and rows 20 … 62: from the step below the box less 20, to the box plus one step.
    expect(tufts.length).toBe(5 * 4);
    expect(tufts[0]).toEqual([24 + noise(24, 20, 3) * 10, 20 + noise(20, 24, 3) * 7]);
    expect(tufts[19]).toEqual([96 + noise(96, 62, 3) * 10, 62 + noise(62, 96, 3) * 7]);
    expect(tuftPoints({ minX: 5, minY: 5, maxX: 10, maxY: 10 }, 3)[0][0]).toBeGreaterThanOrEqual(6);
  });

  it("reeds stand only inside the wetland, every other row shifted by 14", () => {
    const square: Point[] = [
      [0, 0],
      [120, 0],
      [120, 60],
      [0, 60],
    ];
    const reeds = reedPoints(square, 2);
    expect(reeds.every(({ x, y }) => inside([x, y], square))).toBe(true);
    expect(reeds.filter((r) => r.y === 26).map((r) => r.x)).toEqual([14, 44, 74, 104]);
    expect(reeds.filter((r) => r.y === 13).map((r) => r.x)).toEqual([0, 30, 60, 90]);
    expect(inside([60, 30], square)).toBe(true);
    expect(inside([130, 30], square)).toBe(false);
  });

  it("a ridge segment shorter than 15 units still gets one pair of peaks, sorted top first", () => {
    const short = ridgePeaks(
      [
        [10, 10],
        [15, 10],
      ],
      4,
    );
    expect(short.length).toBe(2);
    const long = ridgePeaks(
      [
        [0, 0],
        [150, 80],
      ],
      4,
    );
    expect(long.length).toBe(2 * Math.round(170 / 15));
    expect(long.every((p, i) => i === 0 || long[i - 1].y <= p.y)).toBe(true);
    expect(long.every((p) => p.h >= 8 && p.h < 17)).toBe(true);
  });

  it("painted in slices, a terrain comes out as painted at once, each slice stopping at its time", () => {
    const many = input({
      terrain: [
        ...input().terrain,
        ...Array.from({ length: 5 }, (_, i) => ({
          role: "river" as const,
          points: [
            [100 + i * 50, 50],
            [120 + i * 50, 500],
          ] as Point[],
        })),
      ],
    });
    const whole = recorder();
    paintOnto(whole.pen, many);
    // A clock that moves one millisecond each time it is read.
    let clock = 0;
    const sliced = recorder();
    const slices = paintInSlices(sliced.pen, many, () => clock++);
    const lengths: number[] = [];
    while (!slices.run(3)) lengths.push(sliced.log.length);
    expect(lengths.length).toBeGreaterThan(3);
    expect(new Set(lengths).size).toBe(lengths.length);
    expect(sliced.log).toEqual(whole.log);
    expect(slices.done).toBe(true);
    expect(slices.run(3)).toBe(true);
    expect(sliced.log).toEqual(whole.log);
    // A budget of nothing still paints one piece at a time.
    const single = recorder();
    const once = paintInSlices(single.pen, many, () => 0);
    once.run(0);
    expect(single.log.length).toBeGreaterThan(0);
    expect(single.log.length).toBeLessThan(whole.log.length);
  });

  it("a slice whose flush takes long leaves fewer drawing calls to the next, and every slice flushes", () => {
    const many = input({
      terrain: Array.from({ length: 40 }, (_, i) => ({
        role: "river" as const,
        points: [
          [10 + i * 20, 50],
          [20 + i * 20, 500],
        ] as Point[],
      })),
    });
    let clock = 0;
    let flushes = 0;
    const { pen, log } = recorder();
    // A river of two points is one piece of 16 strokes: a millisecond's drawing calls.
    const stroke = pen.stroke.bind(pen);
    pen.stroke = () => {
      clock += 1 / 16;
      stroke();
    };
    // Each flush takes three times the slice.
    const slices = paintInSlices(
      pen,
      many,
      () => clock,
      () => {
        flushes++;
        clock += 30;
      },
    );
    const strokes = () => log.filter((l) => l.startsWith("stroke")).length;
    const pieces: number[] = [];
    for (let i = 0; i < 3; i++) {
      const before = strokes();
      slices.run(10);
      pieces.push((strokes() - before) / 16);
    }
    expect(flushes).toBe(3);
    // The first slice leaves three quarters to its flush, whose cost is not known yet.
    expect(pieces[0]).toBe(3);
    expect(pieces[1]).toBeLessThan(2);
    expect(pieces[2]).toBeGreaterThanOrEqual(1);
  });

  it("a slice after a cheap one draws at most half as much again", () => {
    const many = input({
      terrain: Array.from({ length: 80 }, (_, i) => ({
        role: "river" as const,
        points: [
          [10 + i * 10, 50],
          [20 + i * 10, 500],
        ] as Point[],
      })),
    });
    let clock = 0;
    const { pen, log } = recorder();
    const stroke = pen.stroke.bind(pen);
    // A millisecond of drawing calls a piece; flushes cost nothing.
    pen.stroke = () => {
      clock += 1 / 16;
      stroke();
    };
    const slices = paintInSlices(pen, many, () => clock);
    const strokes = () => log.filter((l) => l.startsWith("stroke")).length;
    const pieces: number[] = [];
    for (let i = 0; i < 4; i++) {
      const before = strokes();
      slices.run(20);
      pieces.push((strokes() - before) / 16);
    }
    expect(pieces).toEqual([5, 8, 12, 17]);
  });
});
