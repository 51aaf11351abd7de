import { beforeEach, describe, expect, it } from "vitest";
import { book, openFixtureBook, s, tab } from "../../test/storeFixture";
import { archiveFor, dropArchive, keepArchive } from "./historyArchive";
import { fullFlush, initPayload } from "./weaveBridge";

describe("the full flush", () => {
  /** Runs a flush whose first pull and `fresh` more bring something new, then nothing; answers the steps taken. */
  async function run(fresh: number, fail: { at: string; after: number } | null = null) {
    const steps: string[] = [];
    let newer = fresh + 1;
    const step = (name: string) => {
      steps.push(name);
      if (fail && fail.at === name && steps.filter((s) => s === name).length > fail.after) throw new Error(name + " failed");
    };
    const outcome = fullFlush({
      flushPlan: async () => step("plan"),
      pull: () => {
        step("pull");
        return newer-- > 0;
      },
      flushQueue: async () => step("save"),
      keepHistory: () => step("keep"),
    }).then(
      () => "resolved",
      (e: Error) => e.message,
    );
    return { outcome: await outcome, steps };
  }

  it.each([
    ["nothing new after the first pull", 0, "plan pull save plan pull keep"],
    ["a pull that brought a newer snapshot", 1, "plan pull save plan pull save plan pull keep"],
    ["edits that keep coming during the saves", 3, "plan pull save plan pull save plan pull save plan pull save plan pull keep"],
  ])("repeats until a pull brings nothing new: %s", async (_name, fresh, expected) => {
    const { outcome, steps } = await run(fresh);
    expect(outcome).toBe("resolved");
    expect(steps.join(" ")).toBe(expected);
  });

  it.each([
    ["the first pull", { at: "pull", after: 0 }, "plan pull"],
    ["a save", { at: "save", after: 0 }, "plan pull save"],
    ["the plan drafts between saves", { at: "plan", after: 1 }, "plan pull save plan"],
  ])("stops at a failure of %s and keeps no history", async (_name, fail, expected) => {
    const { outcome, steps } = await run(1, fail);
    expect(outcome).toBe(fail.at + " failed");
    expect(steps.join(" ")).toBe(expected);
  });
});

describe("the kept history", () => {
  const entry = { bookPath: "/书/雪.dirad", bookRevision: 2, revision: 7, history: { version: 1, current: { document: "{}", view: "{}" } } };

  it.each([
    ["the same book, session and revision", ["/书/雪.dirad", 2, 7], true],
    ["another book", ["/书/别.dirad", 2, 7], false],
    ["a new book session", ["/书/雪.dirad", 3, 7], false],
    ["another weave revision", ["/书/雪.dirad", 2, 8], false],
  ] as const)("is given back for %s: %s", (_name, [book, session, revision], given) => {
    keepArchive(entry);
    expect(archiveFor(book, session, revision)).toEqual(given ? entry.history : undefined);
  });

  it("is a copy, and is gone once dropped", () => {
    const history = { version: 1, current: { document: "{}", view: "{}" } };
    keepArchive({ ...entry, history });
    history.current.document = "changed";
    expect(archiveFor("/书/雪.dirad", 2, 7)).toEqual(entry.history);
    dropArchive();
    expect(archiveFor("/书/雪.dirad", 2, 7)).toBeUndefined();
  });
});

describe("the init a frame document gets", () => {
  const current = { state: { version: 1, tracks: [], facts: [], parts: [] }, clientVersion: 5, revision: 9 };
  const script = { supplementIds: ["e1"], sourceRanges: {}, episodes: [{ episodeId: 31, ordinal: 1, scenes: [] }] };

  beforeEach(() => {
    openFixtureBook();
    localStorage.clear();
  });

  it("carries the queue's latest state, and no materials while the module is not offered", () => {
    localStorage.setItem("quillstead:weave-row-chapters:" + book.path, "6");
    const init = initPayload(current, book.path, { revision: 9, document: current.state });
    expect(init).toMatchObject({ state: current.state, revision: 9, clientVersion: 5, rowPreference: "6", materialsEnabled: false, inspirationEnabled: true });
    expect(init).not.toHaveProperty("unit");
    expect(init).not.toHaveProperty("script");
  });

  it.each([
    ["a screenplay's read with its pinned chapters", { pinnedChapters: [[31, "occ-1"]] as [number, string][] }, [[31, "occ-1"]]],
    ["a screenplay's read without them", {}, []],
  ])("names the episode unit and the screenplay view for %s", (_name, extra, anchors) => {
    const init = initPayload(current, book.path, { revision: 9, document: current.state, script, ...extra });
    expect(init.unit).toEqual({ name: "集" });
    expect(init.script).toEqual({ ...script, anchors });
  });

  it.each([
    ["a telling", { occurrenceId: "occ-2" }, { focusOccurrence: "occ-2" }],
    ["an event with a plan node", { eventId: "fact-1", planNodeId: "n-3" }, { focusEvent: "fact-1", focusPlanNode: "n-3" }],
    ["a plan node without an event", { planNodeId: "n-3" }, {}],
  ])("focuses what the navigation entry names: %s", (_name, fields, focus) => {
    s().activateTab([tab("tab-1", { view: "storyWeave", draftScope: 1, ...fields })], "tab-1");
    const init = initPayload(current, book.path, { revision: 9, document: current.state });
    const given = Object.fromEntries(Object.entries(init).filter(([k]) => k.startsWith("focus")));
    expect(given).toEqual(focus);
  });
});
