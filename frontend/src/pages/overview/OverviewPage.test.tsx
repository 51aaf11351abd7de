import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OverviewColumn, OverviewRow, OverviewTable } from "../../bridge/wireHome";
import type { Page } from "../../store/pages";
import { CHAPTER_TEXT_CHANGED } from "../../bridge/wireChapters";
import { deferred, installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, pages, s, tab } from "../../test/storeFixture";
import { clickSettled, hideTab, showInTab, typeInto } from "../../test/tabPage";
import { PEEK_DELAY_MS } from "../../components/CardPeek";
import { tipPlace } from "./AppearanceGrid";
import { OverviewPage } from "./OverviewPage";
import { keptTables } from "./useOverviewTable";

let container: HTMLElement;

const column = (from: number, to = from, ids?: number[]): OverviewColumn => ({
  from,
  to,
  chapterIds: ids ?? Array.from({ length: to - from + 1 }, (_, i) => 1000 + from + i),
  arcIds: Array.from({ length: to - from + 1 }, () => null),
  firstTitle: `第${from}章`,
  lastTitle: `第${to}章`,
});
const person = (entityId: number, name: string, appearances: [number, number][], extra: Partial<OverviewRow> = {}): OverviewRow => ({
  entityId,
  name,
  hidden: false,
  total: appearances.reduce((n, [, c]) => n + c, 0),
  chapters: appearances.length,
  cells: [],
  appearances,
  ...extra,
});
/** A detailed table of `count` chapters in single-chapter columns, or in the groups given. */
function detailed(count: number, rows: OverviewRow[], columns?: OverviewColumn[]): OverviewTable {
  const cols = columns ?? (count <= 40 ? Array.from({ length: count }, (_, i) => column(i + 1)) : [column(1, count)]);
  return { chapterCount: count, columns: cols, rows, unseen: 0, arcs: [], chapterTitles: Array.from({ length: count }, (_, i) => `第${i + 1}章`) };
}

/** What `overview_block` answers for the chapters `from`…`to` of a detailed table. */
function blockOf(table: OverviewTable, from: number, to: number) {
  const lo = Math.min(table.chapterCount, from - 1);
  const hi = Math.max(lo, Math.min(to, table.chapterCount));
  const inside = <T,>(list: readonly T[]) => list.slice(lo, hi);
  return {
    ...table,
    columns: table.columns.map(({ chapterIds: _ids, arcIds: _arcs, ...c }) => c),
    from: lo + 1,
    to: hi,
    chapterIds: inside(table.columns.flatMap((c) => c.chapterIds)),
    arcIds: inside(table.columns.flatMap((c) => c.arcIds)),
    chapterTitles: inside(table.chapterTitles ?? []),
    rows: table.rows.map(({ appearances = [], ...r }) => ({
      ...r,
      ...(appearances.length > 0 ? { first: appearances[0][0], last: appearances.at(-1)![0] } : {}),
      appearances: appearances.filter(([o]) => o > lo && o <= hi),
    })),
  };
}

function backEnd(table: OverviewTable | (() => unknown), more: Record<string, Handler> = {}) {
  const read = typeof table === "function" ? table : () => structuredClone(table);
  return installFakeIpc({
    overview: read,
    overview_block: (args) => blockOf(read() as OverviewTable, args.from as number, args.to as number),
    list_entities: () => [{ id: 1, type: "person", name: "林远", aliases: ["远哥"], source: "manual", parentId: null }],
    entity_appearances: () => [],
    ...more,
  });
}

beforeEach(() => {
  keptTables.forget();
  openFixtureBook();
});
afterEach(() => {
  hideTab();
});

const PAGE: Page = { view: "overview", draftScope: 1 };

async function show(page: Page = PAGE) {
  container = await showInTab(page, (shown, tabId) => <OverviewPage page={shown} tabId={tabId} />);
}
const byName = (name: string) => container.querySelector<HTMLElement>(`[aria-label="${name}"]`);
const buttonText = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const click = (el: Element | null | undefined) => clickSettled(el);
/** The page's reads of the table, whole or by block. */
const reads = (ipc: FakeIpc) => ipc.calls.filter((c) => c.cmd === "overview" || c.cmd === "overview_block");

describe("the appearance page", () => {
  it.each([
    [120, false, 40],
    [121, true, 100],
  ])("a book of %i chapters shows the hundred bar: %s, with %i columns", async (count, hundred, columns) => {
    const groups = count === 120 ? Array.from({ length: 40 }, (_, i) => column(i * 3 + 1, i * 3 + 3)) : undefined;
    backEnd(detailed(count, [person(1, "林远", [[1, 2]])], groups));
    await show();
    expect(container.querySelectorAll(".appearance-col").length).toBe(columns);
    expect(container.textContent?.includes("第 1–100 章")).toBe(hundred);
    expect(byName("每 100 章一段") !== null).toBe(hundred);
  });

  it("rejects a jump outside the chapters and centres a valid one in its block", async () => {
    backEnd(
      detailed(250, [
        person(1, "林远", [
          [1, 2],
          [230, 1],
        ]),
      ]),
    );
    await show();
    const box = byName("跳到第几章") as HTMLInputElement;
    for (const typed of ["0", "", "251"]) {
      await typeInto(box, typed);
      await click(buttonText("前往"));
      expect(container.querySelector(".overview-jump [role=alert]")?.textContent).toBe("输入 1–250 之间的章号");
    }
    await typeInto(box, "２３０");
    expect(box.value).toBe("230");
    await click(buttonText("前往"));
    expect(container.querySelector(".overview-jump [role=alert]")).toBeNull();
    expect(container.textContent).toContain("第 201–250 章");
    // The jump selects that chapter's column: the drawer lists who is there.
    expect(byName("章节出场人物")?.textContent).toContain("林远");
    expect(byName("第 201–250 章，所选人物有出场")).toBeNull();
  });

  it("reads the block in view of a long draft first, then each block it moves to, and the whole draft only for the overview", async () => {
    const groups = Array.from({ length: 40 }, (_, i) => column(i * 250 + 1, i * 250 + 250));
    const rows = [
      person(1, "林远", [
        [5, 2],
        [9000, 1],
      ]),
      person(2, "苏晚", [[150, 3]]),
    ];
    const entries = [5, 9000].map((ordinal) => ({
      chapterId: 1000 + ordinal,
      start: 0,
      end: 2,
      title: "",
      draftId: 1,
      draftTitle: "",
      ordinal,
      scene: null,
      count: 1,
      quote: "",
    }));
    const ipc = backEnd(detailed(10_000, rows, groups), { entity_appearances: () => entries });
    await show();
    expect(reads(ipc).map((c) => [c.cmd, c.args.from, c.args.to])).toEqual([["overview_block", 1, 100]]);
    expect(container.querySelectorAll(".appearance-col").length).toBe(100);
    // Whole-draft figures come with the block: 苏晚, seen first at 150, sorts after 林远 by first appearance.
    await click(container.querySelector(".appearance-person"));
    expect(byName("人物出场详情")?.textContent).toContain("首次出场第 5 章");
    expect(byName("人物出场详情")?.textContent).toContain("最近出场第 9,000 章");
    expect(byName("第 8901–9000 章，所选人物有出场")).toBeTruthy();
    expect(byName("第 101–200 章，所选人物有出场")).toBeNull();

    await click(byName("后 100 章"));
    expect(
      reads(ipc)
        .map((c) => [c.cmd, c.args.from, c.args.to])
        .at(-1),
    ).toEqual(["overview_block", 101, 200]);
    expect(container.textContent).toContain("第 101–200 章");
    expect(byName("苏晚 · 第 150 章（第150章），提及 3 次")).toBeTruthy();

    // A jump to a block not read yet reads it and then selects the chapter.
    await typeInto(byName("跳到第几章") as HTMLInputElement, "9000");
    await click(buttonText("前往"));
    expect(
      reads(ipc)
        .map((c) => [c.cmd, c.args.from, c.args.to])
        .at(-1),
    ).toEqual(["overview_block", 8901, 9000]);
    expect(byName("第 9000 章在场人物")).toBeTruthy();

    await click(buttonText("全书概览"));
    expect(reads(ipc).at(-1)).toMatchObject({ cmd: "overview", args: { detailed: true } });
    expect(container.querySelectorAll(".appearance-col").length).toBe(40);
    // Back to a block read before: nothing is read again.
    const before = reads(ipc).length;
    await click(byName("第 1–100 章，所选人物有出场"));
    expect(reads(ipc)).toHaveLength(before);
    expect(container.querySelectorAll(".appearance-col").length).toBe(100);
  });

  it.each([
    [1, "共 0 章 · 0 位出场中", "这份稿还没有章节。"],
    [2, "共 0 集 · 0 位出场中", "这份稿还没有分集。"],
  ])("tells why draft %i shows nothing and offers the setting cards", async (draftScope, summary, empty) => {
    const ipc = backEnd(detailed(0, []));
    await show({ view: "overview", draftScope });
    expect(container.textContent).toContain(summary);
    expect(container.textContent).toContain(empty);
    expect(buttonText("去设定")).toBeTruthy();
    expect((byName("查看哪份稿") as HTMLSelectElement).value).toBe(String(draftScope));
    expect(reads(ipc).map((c) => c.cmd)).toEqual(["overview_block"]);
    expect(reads(ipc)[0].args).toMatchObject({ draftId: draftScope, from: 1, to: 100 });
  });

  it("finds hidden and unseen people by name or alias, and keeps the unseen filter", async () => {
    backEnd(detailed(3, [person(1, "林远", [[1, 2]]), person(2, "老周", []), person(3, "陈三", [[2, 1]], { hidden: true })]));
    await show();
    const names = () => [...container.querySelectorAll(".appearance-person")].map((b) => b.textContent);
    expect(names()).toEqual(["林远"]);
    const search = byName("搜索人物或别名") as HTMLInputElement;
    await typeInto(search, "陈");
    expect(names()).toEqual(["陈三"]);
    await typeInto(search, "远哥");
    expect(names()).toEqual(["林远"]);
    await typeInto(search, "");
    await click(buttonText("未在正文出现 1"));
    expect([...container.querySelectorAll(".overview-unseen button")].map((b) => b.textContent)).toEqual(["老周"]);
    await typeInto(search, "林");
    expect(container.querySelector(".overview-unseen")).toBeNull();
    expect(container.textContent).toContain("没有找到匹配「林」的人物");
  });

  it("returns to the normal view when the last hidden person is shown again", async () => {
    const held = detailed(2, [person(1, "林远", [[1, 2]]), person(3, "陈三", [[2, 1]], { hidden: true })]);
    const ipc = backEnd(() => structuredClone(held), {
      set_overview_hidden: ({ entityId, hidden }) => {
        held.rows.find((r) => r.entityId === entityId)!.hidden = hidden as boolean;
        return null;
      },
    });
    await show({ view: "overview", draftScope: 1, hidden: true });
    expect([...container.querySelectorAll(".appearance-person")].map((b) => b.textContent)).toEqual(["陈三"]);
    await click(byName("恢复显示陈三"));
    expect(ipc.calls.find((c) => c.cmd === "set_overview_hidden")?.args).toMatchObject({ entityId: 3, hidden: false });
    expect(s().toast?.text).toBe("已恢复「陈三」");
    expect(pages()[0]).toEqual({ view: "overview", draftScope: 1 });
  });

  it("bands the chapters of an arc and opens the arc's dialog from its band", async () => {
    const table = detailed(3, [person(1, "林远", [[1, 2]])]);
    table.arcs = [{ id: 7, parentId: null, title: "渡江", color: 3, source: "manual", chapters: 2, firstIndex: 0 }];
    table.columns[0].arcIds = [7];
    table.columns[1].arcIds = [7];
    backEnd(table);
    await show();
    const band = byName("渡江：第 1–2 章")!;
    expect(band.className).toContain("arc-color-3");
    expect(band.getAttribute("title")).toBe("渡江：第 1–2 章（编辑篇章）");
    await click(band);
    expect(document.querySelector<HTMLInputElement>("[role=dialog] input")?.value).toBe("渡江");
  });

  it("deletes an arc from its band's dialog with an undo, and the map is read again each time", async () => {
    const table = detailed(3, [person(1, "林远", [[1, 2]])]);
    table.arcs = [{ id: 7, parentId: null, title: "渡江", color: 3, source: "manual", chapters: 2, firstIndex: 0 }];
    table.columns[0].arcIds = [7];
    let deleted = false;
    const ipc = backEnd(
      () => {
        const now = structuredClone(table);
        if (deleted) {
          now.arcs = [];
          now.columns[0].arcIds = [null];
        }
        return now;
      },
      {
        delete_arc: () => {
          deleted = true;
          return null;
        },
        restore_arc: () => {
          deleted = false;
          return null;
        },
      },
    );
    await show();
    await click(byName("渡江：第 1 章"));
    await click(buttonText("删除这个篇章"));
    expect(ipc.calls.filter((c) => c.cmd === "delete_arc").map((c) => c.args.arcId)).toEqual([7]);
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(s().toast?.text).toBe("已删除篇章「渡江」，正文已保留");
    expect(byName("渡江：第 1 章")).toBeNull();
    await act(async () => {
      s().toast!.action!.run();
      await settle(20);
    });
    expect(ipc.calls.filter((c) => c.cmd === "restore_arc").map((c) => c.args.arcId)).toEqual([7]);
    expect(byName("渡江：第 1 章")).toBeTruthy();
  });

  it.each([
    ["chapter text", () => s().bumpTextVersion()],
    ["a card", () => s().cardSaved(s().book!.path)],
    ["an arc", () => s().arcsChanged(s().book!.path)],
    ["a save in this window", () => s().setTabSaveState("saved")],
    [
      "another tab's chapter save, seen on return",
      async (ipc: FakeIpc) => {
        const tabs = [tab("tab-1", PAGE), tab("tab-2", { view: "write", draftScope: 1 })];
        await act(async () => s().activateTab(tabs, "tab-2"));
        ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: s().book!.path, chapters: [{ id: 1001 }] });
        await settle(20);
        // A hidden page only notes the change.
        expect(reads(ipc)).toHaveLength(1);
        s().activateTab(tabs, "tab-1");
      },
    ],
  ])("reads the map again when %s changes elsewhere, keeping the search", async (_what, change: (ipc: FakeIpc) => unknown) => {
    let rows = [person(1, "林远", [[1, 2]]), person(2, "林青", [[2, 1]])];
    const ipc = backEnd(() => detailed(2, rows));
    await show();
    await typeInto(byName("搜索人物或别名") as HTMLInputElement, "林");
    rows = [...rows, person(3, "林默", [[1, 4]])];
    await act(async () => {
      await change(ipc);
      await settle(20);
    });
    expect(reads(ipc)).toHaveLength(2);
    const names = [...container.querySelectorAll(".appearance-person")].map((b) => b.textContent);
    // The newcomer mentioned most in one chapter leads.
    expect(names).toEqual(["林默", "林远", "林青"]);
    expect((byName("搜索人物或别名") as HTMLInputElement).value).toBe("林");
  });

  it("reads nothing when the tab comes back to an unchanged map, nor for another book's text", async () => {
    const ipc = backEnd(detailed(2, [person(1, "林远", [[1, 2]])]));
    await show();
    const tabs = [tab("tab-1", PAGE), tab("tab-2", { view: "write", draftScope: 1 })];
    for (let visit = 0; visit < 2; visit++) {
      await act(async () => {
        s().activateTab(tabs, "tab-2");
        ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: "/other/book.dirad", chapters: [{ id: 1001 }] });
        await settle(10);
        s().activateTab(tabs, "tab-1");
        await settle(10);
      });
    }
    expect(reads(ipc)).toHaveLength(1);
    expect(byName("林远 · 第 1 章（第1章），提及 2 次")).toBeTruthy();
    // Several changes while hidden make one read on return.
    await act(async () => {
      s().activateTab(tabs, "tab-2");
      s().bumpTextVersion();
      ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: s().book!.path, chapters: [{ id: 1001 }] });
      await settle(10);
    });
    expect(reads(ipc)).toHaveLength(1);
    await act(async () => {
      s().activateTab(tabs, "tab-1");
      await settle(10);
    });
    expect(reads(ipc)).toHaveLength(2);
  });

  it("keeps the map across visits until another writer's text change or a card edit", async () => {
    let named = "林远";
    const ipc = backEnd(() => detailed(2, [person(1, named, [[1, 2]])]));
    await show();
    const again = async (change?: () => void) => {
      hideTab();
      await act(async () => {
        change?.();
        await settle(10);
      });
      await show();
    };
    await again();
    expect(reads(ipc)).toHaveLength(1);
    named = "林远之";
    await again(() => ipc.emit(CHAPTER_TEXT_CHANGED, { bookPath: s().book!.path, chapters: [{ id: 1001 }] }));
    expect(reads(ipc)).toHaveLength(2);
    expect(byName("林远之 · 第 1 章（第1章），提及 2 次")).toBeTruthy();
    await again(() => s().cardSaved(s().book!.path));
    await again();
    expect(reads(ipc)).toHaveLength(3);
  });

  it("shows a failed hide as a toast and keeps the row's flag", async () => {
    backEnd(detailed(2, [person(1, "林远", [[1, 2]])]), {
      set_overview_hidden: () => {
        throw "找不到这个人物";
      },
    });
    await show();
    await click(byName("隐藏林远"));
    expect(s().toast?.text).toBe("找不到这个人物");
    expect(byName("隐藏林远")).toBeTruthy();
  });

  it("lists a column's people with hidden ones noted, and a person's empty column", async () => {
    const appearances = deferred<unknown>();
    backEnd(
      detailed(3, [
        person(
          1,
          "林远",
          [
            [1, 2],
            [3, 1],
          ],
          { storyRole: "男主" },
        ),
        person(2, "陈三", [[1, 5]], { hidden: true }),
      ]),
      { entity_appearances: () => appearances.promise },
    );
    await show();
    await click(byName("第 1 章在场人物"));
    const drawer = byName("章节出场人物")!;
    expect(drawer.textContent).toContain("2 人在场");
    expect([...drawer.querySelectorAll(".appearance-entry")].map((e) => e.textContent)).toEqual(["陈三已隐藏5 次 ›", "林远男主2 次 ›"]);
    await click(buttonText("林远男主2 次 ›"));
    const personDrawer = byName("人物出场详情")!;
    expect(personDrawer.textContent).toContain("正在查找正文…");
    expect(personDrawer.textContent).toContain("也叫 远哥");
    await act(async () => {
      appearances.resolve([
        { chapterId: 1003, start: 0, end: 2, title: "第3章 归舟", draftId: 1, draftTitle: "", ordinal: 3, scene: null, count: 1, quote: "林远在岸上。" },
      ]);
      await settle(20);
    });
    expect(personDrawer.textContent).toContain("这一章没有提及林远。");
    expect(personDrawer.textContent).toContain("其他出场");
    expect(personDrawer.querySelector(".appearance-entry")?.textContent).toBe("第 3 章归舟1 次 ↗林远在岸上。");
  });

  it("offers the failure with 重试 and draws the map once the retry answers", async () => {
    let fail = true;
    backEnd(() => {
      if (fail) throw "数据库忙";
      return detailed(1, [person(1, "林远", [[1, 1]])]);
    });
    await show();
    expect(container.textContent).toContain("没能画出人物出场图。数据库忙");
    fail = false;
    await click(buttonText("重试"));
    expect(container.querySelector(".appearance-person")?.textContent).toBe("林远");
  });
});

describe("the cell tooltip", () => {
  it.each([
    [
      { left: 300, top: 110, bottom: 133 },
      { left: 300, top: 103, above: true },
    ],
    [
      { left: 300, top: 109, bottom: 132 },
      { left: 300, top: 139, above: false },
    ],
    [
      { left: 2, top: 400, bottom: 423 },
      { left: 8, top: 393, above: true },
    ],
    [
      { left: 900, top: 400, bottom: 423 },
      { left: 764, top: 393, above: true },
    ],
  ])("stands for a cell at %o at %o", (cell, place) => {
    expect(tipPlace(cell, 1000)).toEqual(place);
  });

  it("shows the person, the column and the count while a cell has the focus", async () => {
    backEnd(detailed(2, [person(1, "林远", [[1, 2]])]));
    await show();
    const cell = byName("林远 · 第 1 章（第1章），提及 2 次")!;
    await act(async () => cell.focus());
    const tip = container.querySelector<HTMLElement>("[role=tooltip]")!;
    expect(tip.hidden).toBe(false);
    expect(tip.textContent).toBe("林远 · 第 1 章提及 2 次");
    await act(async () => cell.blur());
    expect(tip.hidden).toBe(true);
  });
});

describe("the card preview on a name", () => {
  const card = (id: number, name: string) => ({
    id,
    type: "person",
    name,
    notes: "渡口的船夫，话少。",
    source: "manual",
    aliases: ["远哥"],
    excludes: [],
    fields: [
      { key: "角色定位", value: "主角", fromChapter: null, untilChapter: null, fromTitle: "" },
      { key: "年龄", value: " ", fromChapter: null, untilChapter: null, fromTitle: "" },
    ],
    parentId: null,
    links: [
      { field: "关系", targetId: 2, label: "师父", fromChapter: null, untilChapter: null, fromTitle: "" },
      { field: "关系", targetId: 99, label: "旧识", fromChapter: null, untilChapter: null, fromTitle: "" },
    ],
    backlinks: [],
    biography: null,
  });
  const catalogue = [
    { id: 1, type: "person", name: "林远", aliases: ["远哥"], source: "manual", parentId: null },
    { id: 2, type: "person", name: "老周", aliases: [], source: "manual", parentId: null },
  ];
  const table = () => detailed(2, [person(1, "林远", [[1, 2]]), person(2, "老周", [[2, 1]])]);
  const pointer = (type: string) => Object.assign(new MouseEvent(type, { bubbles: true }), { pointerType: "mouse" });
  const nameButton = (name: string) => [...container.querySelectorAll<HTMLElement>(".appearance-person")].find((b) => b.textContent === name)!;
  const peek = () => container.querySelector<HTMLElement>(".card-peek");
  async function rest(el: HTMLElement, ms = PEEK_DELAY_MS) {
    await act(async () => {
      el.dispatchEvent(pointer("pointerover"));
      vi.advanceTimersByTime(ms);
      await settle(20);
    });
  }
  async function leave(el: HTMLElement) {
    await act(async () => {
      el.dispatchEvent(pointer("pointerout"));
      await settle(5);
    });
  }
  const escape = () =>
    act(async () => {
      (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      await settle(5);
    });

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows the card beside the name once the pointer rests, with linked names from the catalogue", async () => {
    const ipc = backEnd(table(), { list_entities: () => catalogue, get_entity: ({ entityId }) => card(entityId as number, "林远") });
    await show();
    const name = nameButton("林远");
    await rest(name, PEEK_DELAY_MS - 50);
    expect(peek()).toBeNull();
    expect(ipc.commands()).not.toContain("get_entity");
    await rest(name);
    expect(ipc.calls.filter((c) => c.cmd === "get_entity").map((c) => c.args.entityId)).toEqual([1]);
    const shown = peek()!;
    expect(shown.getAttribute("role")).toBe("tooltip");
    expect(name.getAttribute("aria-describedby")).toBe(shown.id);
    // Blank fields and links to cards the page does not know are left out.
    expect(shown.textContent).toBe("林远人物别名：远哥角色定位主角师父：老周渡口的船夫，话少。");
    await leave(name);
    expect(peek()).toBeNull();
    expect(name.hasAttribute("aria-describedby")).toBe(false);
  });

  it("drops an answer that comes after the name was left, and shows a failure's text", async () => {
    const slow = deferred<unknown>();
    let answer: () => unknown = () => slow.promise;
    backEnd(table(), { list_entities: () => catalogue, get_entity: () => answer() });
    await show();
    const name = nameButton("林远");
    await rest(name);
    expect(peek()?.textContent).toBe("正在读取卡片…");
    await leave(name);
    await act(async () => {
      slow.resolve(card(1, "林远"));
      await settle(20);
    });
    expect(peek()).toBeNull();
    answer = () => {
      throw "找不到这张卡片";
    };
    await rest(nameButton("老周"));
    expect(peek()?.textContent).toBe("找不到这张卡片");
  });

  it("opens on keyboard focus but not on a click, and Escape closes it before the drawer", async () => {
    backEnd(table(), { list_entities: () => catalogue, get_entity: ({ entityId }) => card(entityId as number, "老周") });
    await show();
    const name = nameButton("林远");
    await act(async () => {
      name.dispatchEvent(pointer("pointerdown"));
      name.focus();
      name.click();
      await settle(20);
    });
    expect(peek()).toBeNull();
    expect(byName("人物出场详情")).toBeTruthy();
    // The pointer resting on the name just clicked brings no card until it leaves and comes back.
    await rest(name);
    expect(peek()).toBeNull();
    await leave(name);
    await rest(name);
    expect(peek()).not.toBeNull();
    await leave(name);
    const other = nameButton("老周");
    await act(async () => {
      other.focus();
      await settle(20);
    });
    expect(peek()?.textContent).toContain("老周");
    await escape();
    expect(peek()).toBeNull();
    expect(container.querySelector(".appearance-drawer")).toBeTruthy();
    await escape();
    expect(container.querySelector(".appearance-drawer")).toBeNull();
  });
});
