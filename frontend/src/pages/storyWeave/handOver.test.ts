import { describe, expect, it } from "vitest";
import { createWeaveSaveQueue } from "../../bridge/weaveSaveQueue";
import type { Document } from "../../storyWeave/model/types";
import { BOOK, mountFrame, SESSION, weave } from "../../storyWeave/test/frameFixture";
import type { FrameHooks } from "./frameHooks";
import { handOver, IMPORT_REFUSED, PULL_FAILED } from "./weaveBridge";

const identity = { bookId: BOOK, sessionId: SESSION };
const withEvent = (track = "track-a"): Document => {
  const doc = weave();
  doc.facts.push({
    id: "manuscript-fact-1",
    title: "远行篇",
    track,
    start: 2880,
    end: 4320,
    startClock: false,
    endClock: false,
    note: "",
    beats: [],
    color: "#E57B60",
  });
  return doc;
};

/** A real frame page and a real save queue, both at client version 4 of the fixture's weave. */
function connected() {
  const m = mountFrame();
  m.init();
  const queue = createWeaveSaveQueue<Document>({
    initial: { document: weave(), revision: 3 },
    save: async () => ({ status: "saved", revision: 4 }),
    onStatus: () => {},
  });
  queue.update({ state: weave(), clientVersion: 4 });
  const at = { hooks: m.hooks as unknown as FrameHooks, identity, queue, episodes: false };
  const titles = () => [...m.page.model.events.values()].map((f) => f.title);
  return { m, queue, at, titles };
}

describe("handing an import to the frame", () => {
  it.each<[string, (c: ReturnType<typeof connected>) => void, string | null, number]>([
    ["a new document becomes one step of the frame and the queue's next version", (c) => handOver(c.at, withEvent(), 4), null, 5],
    ["an equal document changes nothing", (c) => handOver(c.at, weave(), 4), null, 4],
    ["a base the weave outran is refused", (c) => handOver(c.at, withEvent(), 3), PULL_FAILED, 4],
    ["a frame gone is refused", (c) => handOver({ ...c.at, hooks: null }, withEvent(), 4), PULL_FAILED, 4],
    ["a document the page check refuses never reaches the frame", (c) => handOver(c.at, withEvent("track-gone"), 4), IMPORT_REFUSED, 4],
  ])("%s", (_name, act, error, version) => {
    const c = connected();
    if (error) expect(() => act(c)).toThrow(error);
    else act(c);
    expect(c.queue.current().clientVersion).toBe(version);
    expect(c.titles().includes("远行篇")).toBe(version === 5);
  });

  it("is undone in one step", () => {
    const c = connected();
    handOver(c.at, withEvent(), 4);
    expect(c.m.page.applyHistoryAction("undo")).toBe(true);
    expect(c.titles()).not.toContain("远行篇");
  });
});
