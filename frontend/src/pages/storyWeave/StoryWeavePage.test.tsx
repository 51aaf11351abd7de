import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "../../store/pages";
import { installFakeIpc, type FakeIpc } from "../../test/fakeIpc";
import { book, openFixtureBook } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab } from "../../test/tabPage";
import { StoryWeavePage } from "./StoryWeavePage";

const PAGE: Page = { view: "storyWeave", draftScope: 1 };
const DOC = { version: 1, tracks: [], facts: [], parts: [] };

let container: HTMLElement;

beforeEach(() => {
  openFixtureBook();
});
afterEach(hideTab);

async function show() {
  container = await showInTab(PAGE, (page, tabId) => <StoryWeavePage page={page} tabId={tabId} />);
}
const text = () => container.textContent ?? "";
const button = (label: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
const click = (label: string) => clickSettled(button(label), label);
const calls = (ipc: FakeIpc, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe("the weave tab's read", () => {
  it("says why the read failed and reads again on request", async () => {
    let fail = true;
    const ipc = installFakeIpc({
      story_weave_read: () => {
        if (fail) throw "读写书籍文件时出错：磁盘坏了";
        return { revision: 0, document: DOC, movedScenes: 0 };
      },
    });
    await show();
    expect(container.querySelector("[role=alert]")?.textContent).toBe("故事脉络没能打开。 读写书籍文件时出错：磁盘坏了");
    fail = false;
    await click("重新读取");
    expect(calls(ipc, "story_weave_read")).toHaveLength(2);
    expect(container.querySelector('iframe[title="故事脉络"]')?.getAttribute("src")).toMatch(/^\/story-weave\/index\.html\?sessionId=[0-9a-f-]{32,36}$/);
    expect(text()).toContain("正在打开故事脉络…");
  });

  it("reads a novel draft without its anchors or episodes", async () => {
    const ipc = installFakeIpc({ story_weave_read: () => ({ revision: 0, document: DOC, movedScenes: 0 }) });
    await show();
    expect(calls(ipc, "story_weave_read")).toEqual([{ bookPath: book.path, activeDraftId: 1 }]);
  });
});

describe("an old weave", () => {
  const old = { revision: 3, document: DOC, movedScenes: 2 };

  it.each([
    ["saved", { status: "saved", revision: 4 }, null],
    ["changed meanwhile", { status: "conflict", revision: 5 }, "旧档已变化，请重新读取。"],
  ])("is backed up and saved only from its screen: %s", async (_name, answer, failure) => {
    const ipc = installFakeIpc({ story_weave_read: () => old, story_weave_save: () => answer });
    await show();
    expect(text()).toContain("旧档中有 2 个场景需要调整时间。已按先后排好，保留了时长、故事线和讲述位置。");
    expect(text()).toContain("原档尚未改动。继续前会在备份目录保留一份“场景整理前”的副本。");
    expect(container.querySelector("iframe")).toBeNull();
    expect(calls(ipc, "story_weave_save")).toHaveLength(0);
    await click("备份并保存");
    expect(calls(ipc, "story_weave_save")).toEqual([{ bookPath: book.path, expectedRevision: 3, document: DOC, confirmMigration: true, activeDraftId: 1 }]);
    if (failure) {
      expect(container.querySelector("[role=alert]")?.textContent).toBe(failure);
      expect(container.querySelector("iframe")).toBeNull();
      await click("重新读取");
      expect(calls(ipc, "story_weave_read")).toHaveLength(2);
    } else {
      expect(container.querySelector('iframe[title="故事脉络"]')).not.toBeNull();
    }
  });
});
