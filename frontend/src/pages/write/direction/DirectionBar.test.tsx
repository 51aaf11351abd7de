import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { AiStatus } from "../../../bridge/wireAi";
import type { WeaveDocument } from "../../../bridge/wireFrames";
import { useAppStore } from "../../../store/appStore";
import { installFakeIpc, settle } from "../../../test/fakeIpc";
import { DirectionBar } from "./DirectionBar";

const telling = (id: string, factId: string, from: number) => ({ id, factId, unitId: null, from, span: 1, note: "" });
const DOC: WeaveDocument = {
  tracks: [{ id: "main", title: "主线", color: 2 }],
  facts: [
    { id: "run", title: "顺序里的事", track: "main" },
    { id: "arc", title: "篇章里的事", track: "main" },
  ],
  parts: [
    { id: "p1", title: "一", chapters: 2, occurrences: [telling("o1", "run", 0), telling("o2", "run", 1)] },
    { id: "manuscript-part-5", title: "五", chapters: 2, occurrences: [telling("o3", "run", 0), telling("o4", "arc", 1)] },
  ],
};

const NOBODY = { people: [], cast: [], plans: [], clues: [], clueDetails: [], extraClueIds: [], boundaries: [] };

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
});

async function mount(topArcs: (number | null)[], changes: number) {
  installFakeIpc({
    story_weave_read: () => ({ document: DOC }),
    chapter_weave_anchor_read: () => null,
    chapter_direction_related: () => NOBODY,
    facts_chapter_people: () => ({ entities: [], terminal: [] }),
  });
  useAppStore.setState({ ai: { pending: 0, changes, arcProposals: 0 } as AiStatus });
  const container = document.body.appendChild(document.createElement("div"));
  root = createRoot(container);
  await act(async () => {
    root!.render(
      <DirectionBar bookPath="/b" chapterId={3} ordinal={3} topArcs={topArcs} chapterOrder={[1, 2, 3]} textVersion={0} registry={null} locate={() => {}} />,
    );
    await settle(10);
  });
  const chip = document.querySelector<HTMLButtonElement>(".direction-chip")!;
  await act(async () => {
    chip.click();
    await settle(10);
  });
  return { chip: chip.textContent, people: document.querySelector('[aria-label="人物"]') };
}

describe("the direction bar", () => {
  it("toasts a failed first read, and keeps quiet when a read again on focus fails", async () => {
    await mount([null, null, null], 0);
    useAppStore.setState({ toast: null });
    const fake = installFakeIpc({
      story_weave_read: () => {
        throw "书中的故事脉络无法读取，现有记录已保留。";
      },
      chapter_weave_anchor_read: () => null,
      chapter_direction_related: () => NOBODY,
    });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await settle(10);
    });
    expect(fake.commands()).toContain("story_weave_read");
    expect(useAppStore.getState().toast).toBeNull();
    expect(document.querySelector(".direction-chip")?.textContent).toBe("本章计划：顺序里的事");

    act(() => root?.unmount());
    await act(async () => {
      root = createRoot(document.body.appendChild(document.createElement("div")));
      root.render(<DirectionBar bookPath="/b" chapterId={4} ordinal={4} topArcs={[]} chapterOrder={[4]} textVersion={0} registry={null} locate={() => {}} />);
      await settle(10);
    });
    expect(useAppStore.getState().toast?.text).toBe("书中的故事脉络无法读取，现有记录已保留。");
  });

  it("reads nothing while a screenplay draft is the current one, and reads once a novel draft is again", async () => {
    await mount([null, null, null], 0);
    useAppStore.setState({
      toast: null,
      drafts: [{ id: 2, kind: "script" }] as never,
      draftId: 2,
    });
    const fake = installFakeIpc({
      story_weave_read: () => ({ document: DOC }),
      chapter_weave_anchor_read: () => null,
      chapter_direction_related: () => {
        throw "请选择小说稿章节。";
      },
    });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      useAppStore.setState({ textVersion: useAppStore.getState().textVersion + 1 });
      await settle(10);
    });
    expect(fake.commands()).toEqual([]);
    expect(useAppStore.getState().toast).toBeNull();
    fake.handlers.chapter_direction_related = () => NOBODY;
    await act(async () => {
      useAppStore.setState({ draftId: 1 });
      await settle(10);
    });
    expect(fake.commands()).toContain("chapter_direction_related");
  });

  it("names the event of the part of the chapter's top-level arc, else of its running position", async () => {
    expect((await mount([5, null, 5], 0)).chip).toBe("本章计划：篇章里的事");
    act(() => root?.unmount());
    expect((await mount([null, null, null], 0)).chip).toBe("本章计划：顺序里的事");
  });

  it("counts the setting changes waiting for review under 人物, and leaves the section out without any", async () => {
    const { people } = await mount([null, null, null], 2);
    expect(people?.querySelector("button")?.textContent).toBe("2 条设定等你确认");
    act(() => root?.unmount());
    expect((await mount([null, null, null], 0)).people).toBeNull();
  });
});
