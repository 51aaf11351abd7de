import { beforeEach, describe, expect, it } from "vitest";
import type { FactsTimeline, TimelineEntity } from "../../bridge/wireFacts";
import { useAppStore } from "../../store/appStore";
import { ordinalMap, unitsOf } from "./timelineModel";
import { chooseAt, openIssue, windowSteps, type ListedIssue, type Open, type StepContext } from "./timelineSteps";
import { chapters, lane, seg } from "./testRows";

beforeEach(() => useAppStore.setState({ factCursor: null, factWindow: null }));

const stored = () => ({ cursor: useAppStore.getState().factCursor, window: useAppStore.getState().factWindow });

describe("the timeline's window steps", () => {
  it.each([
    { asked: 4.6, cursor: 5, window: { first: 1, count: 10 } },
    { asked: -3, cursor: 1, window: { first: 1, count: 10 } },
    // Out of view: the window centres on the cursor, kept within the axis.
    { asked: 40, cursor: 40, window: { first: 36, count: 10 } },
    { asked: 150, cursor: 100, window: { first: 91, count: 10 } },
  ])("puts the cursor asked at $asked on $cursor", ({ asked, cursor, window }) => {
    useAppStore.setState({ factWindow: { first: 1, count: 10 } });
    windowSteps(100).setCursor(asked);
    expect(stored()).toEqual({ cursor, window });
  });

  it("pans from the stored window, so pans between renders add up, and stores a whole window as none", () => {
    useAppStore.setState({ factWindow: { first: 10, count: 10 } });
    const { panBy, setWindow } = windowSteps(100);
    panBy(3);
    panBy(3);
    expect(stored().window).toEqual({ first: 16, count: 10 });
    panBy(500);
    expect(stored().window).toEqual({ first: 91, count: 10 });
    setWindow({ first: -4, count: 400 });
    expect(stored().window).toBeNull();
  });
});

describe("the timeline's click steps", () => {
  const realm = seg(3, null, {}, { value: "金丹" });
  const entity: TimelineEntity = { id: 1, name: "林照", kind: "person", lanes: [lane({ segments: [realm] })], otherCount: 0 };
  const bare: TimelineEntity = { id: 2, name: "空卡", kind: "item", lanes: [], otherCount: 0 };
  const answer: FactsTimeline = { chapters: chapters(12), frontier: 8, totalChapters: 12, arcs: [], entities: [entity, bare] };

  const record = () => {
    const seen = { cursor: [] as number[], open: [] as (Open | null)[], opened: [9] as number[], issuesOpen: true };
    const ctx: StepContext = {
      draftId: 1,
      answer,
      relations: null,
      frontier: 8,
      cursor: 5,
      units: unitsOf(false),
      ordinals: ordinalMap(answer.chapters),
      kindOf: (id) => answer.entities.find((e) => e.id === id)?.kind,
      nameOf: (id) => answer.entities.find((e) => e.id === id)?.name ?? "",
      setCursor: (n) => seen.cursor.push(n),
      setWindow: () => {},
      panBy: () => {},
      setOpen: (o) => seen.open.push(o),
      setOpened: (f) => (seen.opened = f(seen.opened)),
      setIssuesOpen: (o) => (seen.issuesOpen = o),
    };
    return { seen, ctx };
  };

  it("opens an issue's card at its place and its editor at the pointer, and closes the list", () => {
    const { seen, ctx } = record();
    const issue: ListedIssue = { entityId: 1, key: "境界", at: 3, reason: "缺原文证据", ref: { segment: realm }, name: "林照" };
    openIssue(ctx, issue, 40, 50);
    expect(seen).toEqual({
      cursor: [3],
      open: [{ picked: { segment: realm }, entity, laneKey: "境界", x: 40, y: 50 }],
      opened: [9, 1],
      issuesOpen: false,
    });
  });

  it("opens no editor for the end of a stretch", () => {
    const { seen, ctx } = record();
    openIssue(ctx, { entityId: 1, key: "境界", at: 0, reason: "r", ref: { until: realm }, name: "林照" }, 1, 2);
    expect(seen).toEqual({ cursor: [], open: [], opened: [9, 1], issuesOpen: false });
  });

  it("lists what can be edited at a summary track's chapter, and offers nothing on a card without rows", () => {
    const { seen, ctx } = record();
    chooseAt(ctx, bare, 6, 1, 2);
    expect(seen.cursor).toEqual([6]);
    expect(seen.opened).toEqual([9, 2]);
    expect(seen.open).toEqual([]);
    chooseAt(ctx, entity, 4, 10, 20);
    const chooser = seen.open[0]?.picked;
    expect(chooser && "choose" in chooser ? chooser.choose.title : null).toBe("林照 · 第 4 章");
    expect(chooser && "choose" in chooser ? chooser.choose.entries.length : 0).toBeGreaterThan(0);
  });
});
