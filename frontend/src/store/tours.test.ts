import { beforeEach, describe, expect, it } from "vitest";
import { TOURS } from "./tourCatalog";
import { initialTourState, TOUR_KEY, readTourRecord, useTourStore, type TourEnvironment } from "./tours";

const t = () => useTourStore.getState();
const on = () => true;

function env(over: Partial<TourEnvironment> = {}): TourEnvironment {
  return { now: 10_000, blocked: false, visible: () => true, focused: null, aiOn: true, script: false, moduleOn: on, ...over };
}

beforeEach(() => {
  useTourStore.setState({ ...initialTourState, auto: true, seen: {}, active: null, queue: [], afterFinish: 0 }, true);
});

describe("tour requests", () => {
  it("starts a tour requested twice once, 600 ms after the request", () => {
    t().request("import", on, 1000);
    t().request("import", on, 1100);
    expect(t().queue).toEqual([{ id: "import", readyAt: 1600 }]);
    t().tick(env({ now: 1599 }));
    expect(t().active).toBeNull();
    t().tick(env({ now: 1600 }));
    expect(t().active?.id).toBe("import");
    t().request("import", on, 1700);
    expect(t().queue).toEqual([]);
  });

  it.each<[string, () => void]>([
    ["auto is off", () => t().setAuto(false)],
    ["the version was seen", () => useTourStore.setState({ seen: { import: 1 } })],
    ["its module is off", () => {}],
  ])("ignores a request when %s", (name, arrange) => {
    arrange();
    const id = name === "its module is off" ? "relations" : "import";
    t().request(id, (m) => m !== "relations", 0);
    expect(t().queue).toEqual([]);
  });

  it("waits while the window is blocked and until after the last finish", () => {
    t().request("import", on, 0);
    t().tick(env({ blocked: true }));
    expect(t().active).toBeNull();
    useTourStore.setState({ afterFinish: 20_000 });
    t().tick(env());
    expect(t().active).toBeNull();
    t().tick(env({ now: 20_000 }));
    expect(t().active?.id).toBe("import");
  });

  it("drops optional steps whose target is not visible, and a tour with nothing left is not seen", () => {
    t().request("import", on, 0);
    t().tick(env({ visible: (target) => target !== "import.issues" && target !== "import.encoding" }));
    expect(t().active?.steps.map((s) => s.target)).toEqual(["import.summary", "import.confirm"]);
    t().finish(50_000);
    expect(t().seen).toEqual({ import: 1 });
    expect(t().afterFinish).toBe(50_400);
    expect(JSON.parse(localStorage.getItem(TOUR_KEY)!)).toEqual({ auto: true, seen: { import: 1 } });
  });

  it("takes in optional steps whose targets appeared after the start, keeping the step shown", () => {
    const write = (...gone: string[]) => env({ visible: (target) => !gone.includes(target) });
    t().request("write", on, 0);
    t().tick(write("write.foreshadow", "write.stages", "write.continue"));
    const first = t().active!;
    expect(first.steps.map((s) => s.target)).not.toContain("write.continue");
    // On 直接写 when the page's later parts have drawn their targets.
    expect(t().restep(write(), 2)).toBe(2);
    expect(
      t()
        .active!.steps.map((s) => s.target)
        .slice(2, 6),
    ).toEqual(["write.editor", "write.foreshadow", "write.stages", "write.continue"]);
    expect(t().active!.session).toBe(first.session);
    // A step whose own target went keeps the list it came from.
    const held = t().active!.steps;
    expect(t().restep(write("write.foreshadow"), 3)).toBe(3);
    expect(t().active!.steps).toBe(held);
  });

  it("keeps a step's place where the tour shows its target twice", () => {
    t().open("story-weave", env());
    const steps = t().active!.steps.map((s) => s.target);
    expect(steps.slice(0, 3)).toEqual(["weave.reading", "weave.facts", "weave.reading"]);
    expect(t().restep(env(), 2)).toBe(2);
    expect(t().restep(env(), 0)).toBe(0);
  });

  it("does not start a tour whose steps are all dropped, and does not mark it seen", () => {
    const tour = { id: "only-optional", version: 1, steps: [{ target: "x", title: "x", body: "x", optional: true }] };
    TOURS.push(tour);
    try {
      t().request("only-optional", on, 0);
      t().tick(env({ visible: () => false }));
      expect(t().active).toBeNull();
      expect(t().queue).toEqual([]);
      expect(t().seen).toEqual({});
    } finally {
      TOURS.splice(TOURS.indexOf(tour), 1);
    }
  });

  it("keeps required steps when their targets are missing, and drops module steps", () => {
    useTourStore.setState({ queue: [{ id: "write", readyAt: 0 }] });
    t().tick(env({ visible: () => false, moduleOn: () => false }));
    expect(t().active?.steps.map((s) => s.target)).toEqual(["write.chapter-list", "write.editor", "write.arc", "write.status"]);
  });

  it("uses screenplay copies and AI conditions", () => {
    useTourStore.setState({ queue: [{ id: "foreshadow-registry", readyAt: 0 }] });
    t().tick(env({ script: true }));
    expect(t().active?.steps.map((s) => s.title)).toEqual(["分集表", "已揭示与未揭示", "查看伏笔与揭示", "核对原文"]);
  });

  it("reset forgets what was seen; its undo keeps the higher versions and drops queued tours seen again", () => {
    useTourStore.setState({ seen: { import: 1, write: 20 } });
    const undo = t().resetSeen();
    expect(t().seen).toEqual({});
    t().request("import", on, 0);
    t().request("write", on, 0);
    useTourStore.setState({ seen: { write: 27 } });
    undo();
    expect(t().seen).toEqual({ import: 1, write: 27 });
    expect(t().queue).toEqual([]);
  });

  it("setAuto(false) empties the queue", () => {
    t().request("import", on, 0);
    t().setAuto(false);
    expect(t().queue).toEqual([]);
  });
});

describe("the stored record", () => {
  it.each<[string, string | null, { auto: boolean; seen: Record<string, number> }]>([
    ["absent", null, { auto: true, seen: {} }],
    ["unreadable", "{x", { auto: true, seen: {} }],
    [
      "with unknown ids and bad versions",
      JSON.stringify({ auto: false, seen: { import: 1, nowhere: 3, write: 0, lore: 2.5 } }),
      { auto: false, seen: { import: 1 } },
    ],
  ])("%s", (_name, raw, record) => {
    if (raw !== null) localStorage.setItem(TOUR_KEY, raw);
    expect(readTourRecord()).toEqual(record);
  });
});
