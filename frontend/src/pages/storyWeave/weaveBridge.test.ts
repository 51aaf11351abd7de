import { describe, expect, it } from "vitest";
import { archiveFor, dropArchive, keepArchive } from "./historyArchive";
import { fullFlush } from "./weaveBridge";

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
