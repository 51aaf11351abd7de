import { afterEach, describe, expect, it, vi } from "vitest";
import { layoutMap, type LinePair } from "../mapLayout";
import { fakeRouteWorker, type FakeMode } from "./fakeRouteWorker";
import { drawLines, type DrawnLine } from "./mapLines";
import { resetRouteWorker, routeOffThread } from "./offThreadRoutes";

// Rings of eight with a line across to the next ring: enough cards in the way for bends.
const keys = Array.from({ length: 64 }, (_, i) => `person:${i}`);
const pairs: LinePair[] = keys.flatMap((k, i): LinePair[] => [
  [k, keys[i - (i % 8) + ((i + 3) % 8)]],
  [k, keys[(i + 9) % 64]],
]);
const lines = pairs.map(([a, b], i) => ({ key: "pair:" + i, a, b }));
const at = layoutMap({ kind: "auto", people: keys, lines: pairs, compact: 0 }).positions;
const canvas = { width: 2000, height: 2000 };

function ask(mode: FakeMode) {
  const fake = fakeRouteWorker(mode);
  vi.stubGlobal("Worker", fake.FakeWorker);
  const got: DrawnLine[][] = [];
  const asked = routeOffThread(lines, at, "curve", canvas, (found) => got.push(found));
  return { fake, got, asked };
}

describe("routeOffThread", () => {
  afterEach(() => {
    resetRouteWorker();
    vi.useRealTimers();
  });

  it("answers the routes the page would draw itself", async () => {
    const { fake, got, asked } = ask("answers");
    expect(asked).toBe(true);
    await Promise.resolve();
    expect(got).toEqual([]);
    fake.flush();
    const onPage = drawLines(lines, at, "curve", canvas);
    expect(onPage.some((l) => l.path.via.length > 0 || l.path.control !== null)).toBe(true);
    expect(got).toEqual([onPage]);
  });

  it("routes on the page when the worker fails, and asks no worker after that", async () => {
    const { got } = ask("fails");
    await vi.waitFor(() => expect(got).toHaveLength(1));
    expect(got[0]).toEqual(drawLines(lines, at, "curve", canvas));
    expect(routeOffThread(lines, at, "line", canvas, () => {})).toBe(false);
  });

  it("routes on the page when the worker stays silent", () => {
    vi.useFakeTimers();
    const { got } = ask("silent");
    vi.advanceTimersByTime(1400);
    expect(got).toEqual([]);
    vi.advanceTimersByTime(200);
    expect(got).toEqual([drawLines(lines, at, "curve", canvas)]);
  });

  it("routes on the page where no worker can start", () => {
    vi.stubGlobal(
      "Worker",
      class {
        constructor() {
          throw new Error("no workers here");
        }
      },
    );
    expect(routeOffThread(lines, at, "line", canvas, () => {})).toBe(false);
  });
});
