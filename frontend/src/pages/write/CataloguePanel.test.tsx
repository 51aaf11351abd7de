import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CatalogueChapter, CatalogueVolume, SettingImpactItem } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { deferred, installFakeIpc, settle } from "../../test/fakeIpc";
import { CataloguePanel, type CataloguePanelProps } from "./CataloguePanel";
import { ROW_HEIGHT } from "./catalogueLayout";
import { FRAME_WAIT_MS } from "./editor/afterFrame";
import { dialogTexts, deleteWords, itemLine, useChapterDeleteDecision, type DecideAnswer } from "./deleteDecision";
import { useMovedSettings } from "./movedSettings";

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

async function render(node: React.ReactNode) {
  const container = document.createElement("div");
  document.body.append(container);
  root ??= createRoot(container);
  await act(async () => {
    root!.render(node);
    await settle(10);
  });
}

const ch = (id: number, extra: Partial<CatalogueChapter> = {}): CatalogueChapter => ({
  id,
  volumeId: 1,
  title: `第${id}集`,
  wordCount: 0,
  changeStatus: "clean",
  arcId: null,
  ...extra,
});

function handlers(): Omit<CataloguePanelProps, "bookPath" | "volumes" | "activeId" | "bookWords" | "catalogLoading"> {
  return {
    onSelect: vi.fn(),
    onCreate: vi.fn(),
    onDelete: vi.fn(async () => true),
    onDeleteMany: vi.fn(async () => true),
    onReorder: vi.fn(),
    onMove: vi.fn(),
    onMoveMany: vi.fn(),
    onCreateVolume: vi.fn(async () => null),
    onRenameVolume: vi.fn(),
    onDeleteVolume: vi.fn(),
  };
}

const label = (text: string) => document.querySelector<HTMLElement>(`[aria-label="${text}"]`);

describe("screenplay mode", () => {
  const volumes: CatalogueVolume[] = [
    { id: 1, title: "剧本", chapters: [ch(1, { scriptScenes: [{ id: "s1", title: "日/内 客栈" }] }), ch(2, { scriptScenes: [] })] },
    {
      id: 2,
      title: "续集",
      chapters: [
        ch(3, {
          scriptScenes: [
            { id: "a", title: "夜/外 码头" },
            { id: "b", title: " " },
          ],
        }),
      ],
    },
  ];
  const script = {
    draftTitle: "第一季",
    formatLabel: "短剧",
    activeSceneId: "live-2",
    liveScenes: [
      { id: "live-1", title: "日/内 客栈" },
      { id: "live-2", title: "晨/外 山道" },
    ],
    staleSceneIds: ["live-1"],
    onScene: vi.fn(),
    onExport: vi.fn(),
  };

  it("lists episodes flat with scene labels, folding all but the open one", async () => {
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1} bookWords={12345} catalogLoading={false} script={script} {...handlers()} />);
    const panel = label("分集和场次")!;
    expect(panel.querySelector(".catalogue-volume-head")).toBeNull();
    expect([...panel.querySelectorAll(".catalogue-title")].map((b) => b.textContent)).toEqual(["第1集", "第2集", "第3集"]);
    // The open episode shows the editor's live scenes, with the stale mark and the current scene.
    const open = label("第1集的场次")!;
    expect([...open.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["1-1 日/内 客栈原文已改", "1-2 晨/外 山道"]);
    expect(open.querySelector('[aria-current="true"]')?.textContent).toBe("1-2 晨/外 山道");
    expect(label("第3集的场次")).toBeNull();
    expect(label("折叠「第2集」") ?? label("展开「第2集」")).toBeNull();
    await act(async () => label("展开「第3集」")!.click());
    expect([...label("第3集的场次")!.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["3-1 夜/外 码头", "3-2 场景"]);
    expect(panel.textContent).toContain("整稿 12,345 字");
    expect([...panel.querySelectorAll("footer button")].map((b) => b.textContent)).toEqual(["+ 新的一集", "导出整稿…"]);
    expect(label("第2集：更多操作")).toBeTruthy();
  });

  function MovedScript({ path }: { path: string }) {
    const movedBadge = useMovedSettings(path, volumes);
    return (
      <CataloguePanel
        bookPath={path}
        volumes={volumes}
        activeId={1}
        bookWords={null}
        catalogLoading={false}
        script={script}
        {...handlers()}
        movedBadge={movedBadge}
      />
    );
  }

  it("badges the episodes holding moved facts of the screenplay draft, and a written fact leaves", async () => {
    const moved: SettingImpactItem[] = [
      { kind: "field", id: 4, chapterId: 3, entityId: 1, name: "林远", key: "身份", value: "捕快", moved: true },
      { kind: "link", id: 9, chapterId: 3, entityId: 1, name: "林远", key: "师父", value: "老周", moved: true },
    ];
    const ipc = installFakeIpc({
      chapter_settings_moved: () => [...moved],
      chapter_setting_implemented: (a) => {
        moved.splice(
          moved.findIndex((m) => m.kind === a.kind && m.id === a.id),
          1,
        );
        return null;
      },
    });
    useAppStore.getState().setBook({ path: "/s", draftId: 2 });
    await render(<MovedScript path="/s" />);
    const badge = (id: number) => document.querySelector<HTMLButtonElement>(`[data-chapter-id="${id}"] .catalogue-episode-head .badge-moved`);
    expect(ipc.calls.find((c) => c.cmd === "chapter_settings_moved")?.args).toEqual({ bookPath: "/s", draftId: 2, activeDraftId: 2 });
    expect([1, 2, 3].map((id) => badge(id)?.getAttribute("aria-label") ?? null)).toEqual([null, null, "移入本章的设定：2 项未写入"]);
    // The episode row keeps its own controls beside the badge.
    expect(label("展开「第3集」")).toBeTruthy();
    expect(label("第3集：更多操作")).toBeTruthy();

    await act(async () => {
      badge(3)!.click();
      await settle(5);
    });
    await act(async () => {
      label("林远 · 身份：捕快：已写入")!.click();
      await settle(5);
    });
    expect(ipc.calls.filter((c) => c.cmd === "chapter_setting_implemented").map((c) => c.args)).toEqual([
      { bookPath: "/s", kind: "field", id: 4, chapterId: 3, activeDraftId: 2 },
    ]);
    expect(badge(3)?.getAttribute("aria-label")).toBe("移入本章的设定：1 项未写入");
    await act(async () => {
      label("林远 · 师父：老周：已写入")!.click();
      await settle(5);
    });
    expect(badge(3)).toBeNull();
  });

  it("deletes one episode from its menu with the screenplay words", async () => {
    const h = handlers();
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1} bookWords={null} catalogLoading={false} script={script} {...h} />);
    await act(async () => label("第2集：更多操作")!.click());
    expect([...document.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent)).toEqual(["在新标签打开", "删除这一集"]);
    await act(async () => {
      [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].at(-1)!.click();
      await settle();
    });
    expect(h.onDelete).toHaveBeenCalledWith(2);
  });
});

describe("arc groups", () => {
  const arcs = {
    5: { id: 5, parentId: null, title: "少年篇", color: 12 },
    6: { id: 6, parentId: 5, title: "入门", color: 3 },
  };
  const volumes: CatalogueVolume[] = [
    { id: 1, title: "正文", chapters: [ch(1, { arcId: 5, title: "一" }), ch(2, { arcId: 6, title: "二" }), ch(3, { title: "三" })] },
  ];

  it("shows arc heads in their colour with tooltips and folds them under a:{id}", async () => {
    await render(
      <CataloguePanel bookPath="/b" volumes={volumes} activeId={3} bookWords={null} catalogLoading={false} arcs={arcs} foldKey="k" {...handlers()} />,
    );
    const head = document.querySelector(".catalogue-arc-head")!;
    expect(head.className).toContain("arc-color-2");
    expect(document.querySelector(".catalogue-arc-subhead")?.textContent).toBe("入门");
    const titles = () => [...document.querySelectorAll<HTMLButtonElement>(".catalogue-title")].map((b) => [b.textContent, b.title]);
    expect(titles()).toEqual([
      ["一", "篇章：少年篇"],
      ["二", "篇章：少年篇 · 入门"],
      ["三", ""],
    ]);
    await act(async () => label("折叠「少年篇」")!.click());
    expect(head.textContent).toContain("（2 章）");
    expect(titles().map((t) => t[0])).toEqual(["三"]);
    expect(localStorage.getItem("k")).toBe('["a:5"]');
  });
});

describe("novel mode keys and groups", () => {
  const volumes: CatalogueVolume[] = [
    { id: 1, title: "正文", chapters: [ch(1, { title: "一", changeStatus: "new" }), ch(2, { title: "二", changeStatus: "modified" })] },
    { id: null, title: "未分卷", chapters: [ch(3, { title: "三", volumeId: null })] },
  ];

  it("selects all with Ctrl+A, clears with Escape and a click outside; the unassigned group has no menu", async () => {
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={2} bookWords={0} catalogLoading={false} {...handlers()} />);
    const panel = label("章节")!;
    const status = () => panel.querySelector(".catalogue-status")?.textContent ?? null;
    const key = (init: KeyboardEventInit) =>
      act(async () => void panel.querySelector("button")!.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));
    await key({ key: "a", ctrlKey: true });
    expect(status()).toContain("已选 3 章");
    await key({ key: "Escape" });
    expect(status()).toBeNull();
    await key({ key: "a", metaKey: true });
    expect(status()).toContain("已选 3 章");
    await act(async () => void document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(status()).toBeNull();

    expect(label("正文：卷的操作")).toBeTruthy();
    expect(label("未分卷：卷的操作")).toBeNull();
    // Change badges show as plain marks while nothing handles them.
    expect([...panel.querySelectorAll(".catalogue-badge")].map((b) => [b.tagName, b.textContent])).toEqual([
      ["SPAN", "新增"],
      ["SPAN", "有修改"],
    ]);
    expect(panel.textContent).toContain("全书 0 字");
  });

  it("marks a chapter while it opens, and keeps a selection the author made meanwhile", async () => {
    const opened = deferred();
    const onSelect = vi.fn(() => opened.promise);
    const many = [{ ...volumes[0], chapters: [...volumes[0].chapters, ch(4, { title: "四" })] }, volumes[1]];
    await render(<CataloguePanel bookPath="/b" volumes={many} activeId={3} bookWords={0} catalogLoading={false} {...handlers()} onSelect={onSelect} />);
    const title = (text: string) => [...document.querySelectorAll<HTMLButtonElement>(".catalogue-title")].find((b) => b.textContent === text)!;
    const click = (text: string, init: MouseEventInit = {}) =>
      act(async () => void title(text).dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
    const selected = () => [...document.querySelectorAll(".is-selected .catalogue-title")].map((r) => r.textContent);
    await click("一");
    expect(onSelect).toHaveBeenCalledWith(1);
    await click("二", { ctrlKey: true });
    await click("四", { ctrlKey: true });
    await act(async () => {
      opened.resolve();
      await settle(10);
    });
    expect(selected()).toEqual(["一", "二", "四"]);

    const again = deferred();
    onSelect.mockImplementation(() => again.promise);
    await click("二");
    expect(selected()).toEqual([]);
    await act(async () => {
      again.resolve();
      await settle(10);
    });
    // The mark went: a Ctrl click now starts from the open chapter, not from 二.
    await click("四", { ctrlKey: true });
    expect(selected()).toEqual(["四", "三"]);
  });

  it("opens the change menu with 忽略 and keeps the badge disabled while the request runs", async () => {
    const running = deferred();
    const onIgnoreChange = vi.fn(() => running.promise);
    await render(
      <CataloguePanel bookPath="/b" volumes={volumes} activeId={2} bookWords={null} catalogLoading={false} {...handlers()} onIgnoreChange={onIgnoreChange} />,
    );
    const badge = () => [...document.querySelectorAll<HTMLButtonElement>(".catalogue-badge")].find((b) => b.textContent === "有修改")!;
    await act(async () => badge().click());
    expect(label("章节变动")?.textContent).toBe("忽略");
    await act(async () => document.querySelector<HTMLButtonElement>('[role="menuitem"]')!.click());
    expect(onIgnoreChange).toHaveBeenCalledWith(2);
    expect(badge().disabled).toBe(true);
    await act(async () => {
      running.resolve();
      await settle();
    });
    expect(badge().disabled).toBe(false);
  });

  it("offers 整理本章 behind the badge while AI is on, as an ordinary run of that chapter", async () => {
    useAppStore.setState({ prefs: { aiEnabled: true } as never });
    const onAnalyze = vi.fn();
    await render(
      <CataloguePanel
        bookPath="/b"
        volumes={volumes}
        activeId={2}
        bookWords={null}
        catalogLoading={false}
        {...handlers()}
        onIgnoreChange={vi.fn()}
        onAnalyze={onAnalyze}
      />,
    );
    const badge = [...document.querySelectorAll<HTMLButtonElement>(".catalogue-badge")].find((b) => b.textContent === "有修改")!;
    await act(async () => badge.click());
    const entries = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
    expect(entries.map((e) => e.textContent)).toEqual(["整理本章", "忽略"]);
    await act(async () => entries[0].click());
    expect(onAnalyze).toHaveBeenCalledWith([2], "new");
    useAppStore.setState({ prefs: null });
  });
});

describe("title keys", () => {
  const volumes: CatalogueVolume[] = [{ id: 1, title: "正文", chapters: [ch(1, { title: "一" }), ch(2, { title: "二" }), ch(3, { title: "三" })] }];
  const title = (text: string) => [...document.querySelectorAll<HTMLButtonElement>(".catalogue-title")].find((b) => b.textContent === text)!;
  const press = (text: string, init: KeyboardEventInit) =>
    act(async () => {
      title(text).dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
      await settle();
    });

  it("renames with F2 and deletes with Delete what the menu would, never with a modifier or while composing", async () => {
    const calls = handlers();
    const onRename = vi.fn();
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1} bookWords={0} catalogLoading={false} {...calls} onRename={onRename} />);
    await press("二", { key: "F2" });
    expect(onRename).toHaveBeenCalledWith(2);
    await press("三", { key: "Delete" });
    expect(calls.onDelete).toHaveBeenCalledWith(3);
    for (const init of [
      { key: "Delete", ctrlKey: true },
      { key: "F2", shiftKey: true },
      { key: "Delete", isComposing: true },
    ])
      await press("二", init);
    expect(onRename).toHaveBeenCalledTimes(1);
    expect(calls.onDelete).toHaveBeenCalledTimes(1);

    // A selection the title belongs to goes as a whole; one it is not part of gives way to the title alone.
    const ctrlClick = (text: string) => act(async () => void title(text).dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true })));
    await ctrlClick("二");
    await press("二", { key: "Delete" });
    expect(calls.onDeleteMany).toHaveBeenCalledWith([1, 2]);
    await ctrlClick("二");
    await ctrlClick("三");
    await ctrlClick("一");
    expect([...document.querySelectorAll(".is-selected .catalogue-title")].map((b) => b.textContent)).toEqual(["二", "三"]);
    await press("一", { key: "Delete" });
    expect(calls.onDelete).toHaveBeenLastCalledWith(1);
    expect(calls.onDeleteMany).toHaveBeenCalledTimes(1);
  });

  it("gives F2 to the episode rename in screenplay mode", async () => {
    const onRenameEpisode = vi.fn();
    const onRename = vi.fn();
    const script = {
      draftTitle: "剧本",
      formatLabel: "电视剧",
      activeSceneId: null,
      liveScenes: null,
      staleSceneIds: [],
      onScene: vi.fn(),
      onExport: vi.fn(),
      onRenameEpisode,
    };
    await render(
      <CataloguePanel bookPath="/b" volumes={volumes} activeId={1} bookWords={0} catalogLoading={false} {...handlers()} onRename={onRename} script={script} />,
    );
    await press("三", { key: "F2" });
    expect(onRenameEpisode).toHaveBeenCalledWith(3);
    expect(onRename).not.toHaveBeenCalled();
  });
});

describe("deletion decision", () => {
  const item = (kind: SettingImpactItem["kind"], key: string): SettingImpactItem => ({
    kind,
    id: 1,
    chapterId: 2,
    entityId: 3,
    name: "沈青",
    key,
    value: "剑客",
    moved: false,
  });

  it.each([
    [
      "only relation links",
      [item("link", "关系"), item("linkEnd", "角色关系")],
      false,
      "直接删除会保留人物关系，并清空落在被删章节的起止位置。",
      "确认删除章节",
    ],
    [
      "a relation link and a field",
      [item("link", "关系"), item("field", "身份")],
      false,
      "直接删除会保留人物关系，并清空落在被删章节的起止位置。其余受影响的设定项会删除。",
      "确认删除章节",
    ],
    ["a link that is no relation", [item("link", "所有者")], false, null, "确认删除，并删除这些设定项"],
    ["episodes", [item("linkEnd", "关系")], true, "直接删除会保留人物关系，并清空落在被删剧集的起止位置。", "确认删除剧集"],
  ])("texts with %s", (_, items, screenplay, note, remove) => {
    const texts = dialogTexts(items, deleteWords(screenplay));
    expect(texts.relationNote).toBe(note);
    expect(texts.removeLabel).toBe(remove);
    const e = screenplay ? "剧集" : "章节";
    expect([texts.title, texts.intro, texts.moveLabel]).toEqual([
      `删除${e}会影响这些设定`,
      `这些资料的开始、结束或计划落在所选${e}。撤销删除时会一并还原。`,
      `移动设定项并删除${e}`,
    ]);
  });

  it.each([
    ["field", "章", "沈青 · 身份：剑客 · 开始章"],
    ["linkEnd", "章", "沈青 · 身份：剑客 · 结束章"],
    ["fieldEnd", "集", "沈青 · 身份：剑客 · 结束集"],
    ["plan", "集", "沈青 · 身份：剑客 · 计划集"],
  ] as const)("line of a %s item in %s", (kind, unit, expected) => {
    expect(itemLine(item(kind, "身份"), unit)).toBe(expected);
  });

  function Probe({ path, onReady }: { path: string; onReady: (decide: (ids: number[]) => Promise<DecideAnswer>) => void }) {
    const { decide, dialog } = useChapterDeleteDecision(path, [ch(1), ch(2)]);
    useEffect(() => {
      onReady(decide);
    }, [decide, onReady]);
    return <>{dialog}</>;
  }

  it("drops an impact answer that arrives after the book changed, and a new question cancels the open one", async () => {
    const late = deferred<SettingImpactItem[]>();
    const answers = [late.promise, Promise.resolve([item("field", "身份")]), Promise.resolve([item("field", "身份")])];
    installFakeIpc({ chapter_setting_impact: () => answers.shift() });
    useAppStore.getState().setBook({ path: "/a", draftId: 1 });
    let decide!: (ids: number[]) => Promise<DecideAnswer>;
    const ready = (d: typeof decide) => (decide = d);
    await render(<Probe path="/a" onReady={ready} />);
    const first = decide([1]);
    await render(<Probe path="/b" onReady={ready} />);
    late.resolve([item("field", "身份")]);
    expect(await first).toBeNull();
    expect(document.querySelector('[role="dialog"]')).toBeNull();

    let second!: Promise<DecideAnswer>;
    await act(async () => {
      second = decide([1]);
      await settle();
    });
    expect(document.querySelector('[role="dialog"]')).toBeTruthy();
    await act(async () => {
      void decide([2]);
      await settle();
    });
    expect(await second).toBeNull();
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    // The target choice offers only chapters that stay.
    expect([...document.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["选择目标章节", "第1集"]);
  });
});

describe("a long catalogue", () => {
  const COUNT = 2_000;
  const volumes: CatalogueVolume[] = [{ id: 1, title: "正文", chapters: Array.from({ length: COUNT }, (_, i) => ch(i + 1, { title: `第${i + 1}章` })) }];
  const scroller = () => document.querySelector<HTMLElement>(".catalogue-scroll")!;
  const rowIds = () => [...document.querySelectorAll<HTMLElement>(".catalogue-row")].map((r) => Number(r.dataset.chapterId));
  const title = (n: number) => document.querySelector<HTMLButtonElement>(`[data-chapter-id="${n}"] .catalogue-title`);
  /** The column's height, rows and gaps: a fixed window of the test document. */
  const builtHeight = () =>
    [...document.querySelectorAll<HTMLElement>(".catalogue-volume > .catalogue-list > li")].reduce(
      (sum, li) => sum + (li.classList.contains("catalogue-gap") ? parseFloat(li.style.height) : ROW_HEIGHT.chapter),
      0,
    );
  const scrollTo = (top: number) =>
    act(async () => {
      scroller().scrollTop = top;
      scroller().dispatchEvent(new Event("scroll"));
    });

  it("builds only the rows in view, with gaps for the rest and each row's place in the list", async () => {
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1} bookWords={null} catalogLoading={false} {...handlers()} />);
    const first = rowIds();
    expect(first[0]).toBe(1);
    expect(first.length).toBeGreaterThan(10);
    expect(first.length).toBeLessThan(100);
    expect(builtHeight()).toBe(COUNT * ROW_HEIGHT.chapter);
    expect(document.querySelector('[data-chapter-id="5"]')?.getAttribute("aria-posinset")).toBe("5");
    expect(document.querySelector('[data-chapter-id="5"]')?.getAttribute("aria-setsize")).toBe(String(COUNT));

    await scrollTo(1_200 * ROW_HEIGHT.chapter);
    const later = rowIds();
    expect(later).toContain(1_201);
    expect(later).not.toContain(1);
    expect(later.length).toBeLessThan(100);
    expect(later).toEqual([...later].sort((a, b) => a - b));
    expect(builtHeight()).toBe(COUNT * ROW_HEIGHT.chapter);
  });

  it("builds the spare rows around those in sight only after its first frame, keeping the rows drawn", async () => {
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1} bookWords={null} catalogLoading={false} {...handlers()} />);
    const first = rowIds();
    const inSight = Math.ceil((window.innerHeight - ROW_HEIGHT.volume) / ROW_HEIGHT.chapter);
    expect(first).toEqual(Array.from({ length: inSight }, (_, i) => i + 1));
    expect(title(1)?.getAttribute("aria-current")).toBe("true");
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, FRAME_WAIT_MS + 50));
    });
    const later = rowIds();
    expect(later.length).toBeGreaterThan(inSight + 5);
    expect(later.slice(0, inSight)).toEqual(first);
    expect(builtHeight()).toBe(COUNT * ROW_HEIGHT.chapter);
  });

  it("selects a range through rows that are not built and scrolls to the open chapter", async () => {
    const h = handlers();
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={2} bookWords={null} catalogLoading={false} {...h} />);
    await act(async () => void title(3)!.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true })));
    await scrollTo(1_500 * ROW_HEIGHT.chapter);
    await act(async () => void title(1_510)!.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })));
    expect(document.querySelector(".catalogue-status")?.textContent).toContain("已选 1508 章");

    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1_900} bookWords={null} catalogLoading={false} {...h} />);
    expect(title(1_900)?.getAttribute("aria-current")).toBe("true");
    const top = scroller().scrollTop;
    expect(top).toBeGreaterThan(1_800 * ROW_HEIGHT.chapter);
    expect(top).toBeLessThanOrEqual(1_899 * ROW_HEIGHT.chapter);
  });

  it("opens a chapter whose row is well in sight without reading the layout, and scrolls to one that is not", async () => {
    const h = handlers();
    const open = (activeId: number | null) =>
      render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={activeId} bookWords={null} catalogLoading={false} {...h} />);
    await open(null);
    const offset = vi.spyOn(HTMLElement.prototype, "offsetTop", "get");
    await open(5);
    expect(offset).not.toHaveBeenCalled();
    expect(scroller().scrollTop).toBe(0);
    await open(1_900);
    expect(offset).toHaveBeenCalled();
    expect(scroller().scrollTop).toBeGreaterThan(1_800 * ROW_HEIGHT.chapter);
  });

  it("takes its first measure from the resize observer's first callback, and brings the open chapter into view then", async () => {
    let resized: (() => void) | null = null;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const offset = vi.spyOn(HTMLElement.prototype, "offsetTop", "get");
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1_900} bookWords={null} catalogLoading={false} {...handlers()} />);
    // Before the page is laid out nothing is read: the rows stand at the top, built for the window's height.
    expect(offset).not.toHaveBeenCalled();
    expect(scroller().scrollTop).toBe(0);
    expect(rowIds()[0]).toBe(1);
    expect(ROW_HEIGHT.volume + rowIds().length * ROW_HEIGHT.chapter).toBeGreaterThanOrEqual(window.innerHeight);
    await act(async () => resized!());
    expect(offset).toHaveBeenCalled();
    expect(scroller().scrollTop).toBeGreaterThan(1_800 * ROW_HEIGHT.chapter);
    expect(title(1_900)?.getAttribute("aria-current")).toBe("true");
  });

  it("draws again only the rows of the chapter closed and the one opened", async () => {
    // Each row reads its arc as it is drawn: the arcs read count the rows drawn.
    const read: string[] = [];
    const arcs = new Proxy({}, { get: (_, key) => (typeof key === "string" && read.push(key), undefined) });
    const marked = volumes.map((v) => ({ ...v, chapters: v.chapters.map((c) => ({ ...c, arcId: 10_000 + c.id })) }));
    const h = handlers();
    const open = (activeId: number) =>
      render(<CataloguePanel bookPath="/b" volumes={marked} activeId={activeId} arcs={arcs} bookWords={null} catalogLoading={false} {...h} />);
    await open(3);
    expect(new Set(read).size).toBeGreaterThan(10);
    read.length = 0;
    await open(4);
    expect(title(4)?.getAttribute("aria-current")).toBe("true");
    expect(title(3)?.getAttribute("aria-current")).toBeNull();
    expect(new Set(read)).toEqual(new Set(["10003", "10004"]));
    // A row drawn before acts on the catalogue as it is now.
    await act(async () => void title(6)!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(h.onSelect).toHaveBeenCalledWith(6);
  });

  it("leaves the list where the author scrolled it when a save patches the open chapter, and follows the chapter when it moves", async () => {
    const h = handlers();
    const show = (list: CatalogueVolume[]) =>
      render(<CataloguePanel bookPath="/b" volumes={list} activeId={1_900} bookWords={null} catalogLoading={false} {...h} />);
    await show(volumes);
    expect(scroller().scrollTop).toBeGreaterThan(1_800 * ROW_HEIGHT.chapter);
    await scrollTo(0);
    // A save gives the open chapter a new word count and status: the same row in the same place.
    const saved = volumes.map((v) => ({
      ...v,
      chapters: v.chapters.map((c) => (c.id === 1_900 ? { ...c, wordCount: 12, changeStatus: "modified" as const } : c)),
    }));
    await show(saved);
    expect(scroller().scrollTop).toBe(0);
    // A chapter taken out above it moves the open row: the list follows it.
    await show(saved.map((v) => ({ ...v, chapters: v.chapters.filter((c) => c.id !== 5) })));
    expect(scroller().scrollTop).toBeGreaterThan(1_800 * ROW_HEIGHT.chapter);
  });

  it("keeps the focused and the dragged row built when they scroll away", async () => {
    await render(<CataloguePanel bookPath="/b" volumes={volumes} activeId={1} bookWords={null} catalogLoading={false} {...handlers()} />);
    await act(async () => title(4)!.focus());
    await act(async () => void title(6)!.dispatchEvent(new Event("dragstart", { bubbles: true })));
    await scrollTo(1_000 * ROW_HEIGHT.chapter);
    expect(rowIds().slice(0, 2)).toEqual([4, 6]);
    expect(document.activeElement).toBe(title(4));
    expect(builtHeight()).toBe(COUNT * ROW_HEIGHT.chapter);

    await act(async () => void title(6)!.dispatchEvent(new Event("dragend", { bubbles: true })));
    await act(async () => title(4)!.blur());
    expect(rowIds()).not.toContain(4);
    expect(rowIds()).not.toContain(6);
  });

  it("moves the focus over the titles with the arrow keys, Home and End, building the rows it reaches", async () => {
    const folded: CatalogueVolume[] = [...volumes, { id: 2, title: "番外", chapters: [ch(5_001, { volumeId: 2 }), ch(5_002, { volumeId: 2 })] }];
    await render(<CataloguePanel bookPath="/b" volumes={folded} activeId={1} bookWords={null} catalogLoading={false} {...handlers()} />);
    const press = (key: string) =>
      act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
    const focusedId = () => Number(document.activeElement?.closest<HTMLElement>("[data-chapter-id]")?.dataset.chapterId);
    await act(async () => title(1)!.focus());
    await press("ArrowDown");
    expect(focusedId()).toBe(2);
    await press("End");
    expect(focusedId()).toBe(5_002);
    expect(scroller().scrollTop).toBeGreaterThan(COUNT * ROW_HEIGHT.chapter - window.innerHeight);
    await press("ArrowUp");
    await press("ArrowUp");
    expect(focusedId()).toBe(COUNT);
    // A folded volume's chapters are skipped.
    await act(async () => label("折叠「番外」")!.click());
    await act(async () => title(COUNT)!.focus());
    await press("End");
    expect(focusedId()).toBe(COUNT);
    await press("Home");
    expect(focusedId()).toBe(1);
    // The first title just below its volume's head.
    expect(scroller().scrollTop).toBe(ROW_HEIGHT.volume);
  });
});
