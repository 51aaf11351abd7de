import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EntityCard, EntitySummary } from "../../bridge/api";
import { currentPage, useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { deferred, installFakeIpc, settle, type Handler } from "../../test/fakeIpc";
import { book, openFixtureBook, s, tab } from "../../test/storeFixture";
import { useTourStore } from "../../store/tours";
import { last, status } from "../../shell/analysis/fixtures";
import { LorePage } from "./LorePage";
import { cand as candidate } from "./review/testCandidates";

let root: Root | null = null;
let container: HTMLElement;

const summary = (id: number, type: string, name: string, parentId: number | null = null, aliases: string[] = []): EntitySummary => ({
  id,
  type,
  name,
  aliases,
  source: "manual",
  parentId,
});

const full = (c: EntitySummary, extra: Partial<EntityCard> = {}): EntityCard => ({
  biography: null,
  id: c.id,
  type: c.type,
  name: c.name,
  notes: "",
  source: c.source,
  aliases: c.aliases,
  excludes: [],
  fields: [],
  parentId: c.parentId,
  links: [],
  backlinks: [],
  ...extra,
});

const CARDS = [summary(1, "person", "林照", null, ["阿照"]), summary(2, "person", "沈砚"), summary(3, "place", "青云宗"), summary(4, "place", "藏经阁", 3)];

/** A back end holding `cards`; get_entity answers any of them, create_entity appends. */
function backEnd(cards: EntitySummary[], more: Record<string, Handler> = {}) {
  const held = [...cards];
  return installFakeIpc({
    list_entities: () => held.map((c) => ({ ...c })),
    get_entity: ({ entityId }) => {
      const found = held.find((c) => c.id === entityId);
      if (!found) throw "找不到这个设定，它可能已被删除";
      return full(found);
    },
    mention_counts: () => ({ "1": 12 }),
    list_custom_entity_types: () => [],
    list_volumes: () => [],
    create_entity: ({ kind, name }) => {
      const made = summary(Math.max(0, ...held.map((c) => c.id)) + 1, String(kind), String(name) || "未命名");
      held.push(made);
      return full(made);
    },
    ...more,
  });
}

beforeEach(openFixtureBook);

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  container?.remove();
});

const LORE: Page = { view: "lore", draftScope: 1 };

async function show(page: Page = LORE, rounds = 20) {
  s().activateTab([tab("tab-1", page)], "tab-1");
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<LorePage page={page} tabId="tab-1" />);
    await settle(rounds);
  });
}

async function click(el: Element | null | undefined) {
  expect(el).toBeTruthy();
  await act(async () => {
    (el as HTMLElement).click();
    await settle(20);
  });
}

async function type(text: string) {
  const input = container.querySelector<HTMLInputElement>(".lore-search")!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(5);
  });
}

async function press(key: string) {
  const input = container.querySelector<HTMLInputElement>(".lore-search")!;
  await act(async () => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    await settle(20);
  });
}

const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const rowNames = () => [...container.querySelectorAll(".lore-row-name")].map((n) => n.textContent);
const shownName = () => container.querySelector(".lore-card-name")?.textContent ?? null;

describe("the page frame", () => {
  it("says it is reading until the list comes", async () => {
    const list = deferred<EntitySummary[]>();
    backEnd([], { list_entities: () => list.promise });
    await show();
    expect(container.querySelector(".lore-wait")?.textContent).toBe("正在读取设定…");
    await act(async () => {
      list.resolve(CARDS);
      await settle(20);
    });
    expect(rowNames()).toEqual(["林照", "沈砚", "青云宗", "藏经阁"]);
  });

  it("shows a failed read with its text and reads again on 重试", async () => {
    let fail = true;
    backEnd(CARDS, {
      list_entities: () => {
        if (fail) throw "读写书籍文件时出错：disk I/O error";
        return CARDS;
      },
    });
    await show();
    expect(container.querySelector("[role=alert] p")?.textContent).toBe("没能读取设定：读写书籍文件时出错：disk I/O error");
    fail = false;
    await click(button("重试"));
    expect(container.querySelector("[role=alert]")).toBeNull();
    expect(rowNames()).toHaveLength(4);
  });

  it("offers one button per type in an empty book and opens the card it creates", async () => {
    const ipc = backEnd([]);
    await show();
    expect(container.querySelector(".lore-empty-title")?.textContent).toBe("还没有设定");
    expect(container.querySelector(".lore-empty-hint")?.textContent).toBe("人物、地点、物品记在这里，写作时随时能查。选一个分类新建设定。");
    const buttons = [...container.querySelectorAll(".lore-empty-types button")].map((b) => b.textContent);
    expect(buttons).toEqual(["+ 人物", "+ 地点", "+ 物品", "+ 能力", "+ 势力", "+ 规则", "+ 其他", "+ 分类"]);
    await click(button("+ 地点"));
    expect(ipc.calls.find((c) => c.cmd === "create_entity")?.args).toMatchObject({ bookPath: book.path, kind: "place", name: "", activeDraftId: 1 });
    expect(rowNames()).toEqual(["未命名"]);
    expect(shownName()).toBe("未命名");
  });

  it("opens the first card, then the one clicked, and keeps the card in the tab's history", async () => {
    const ipc = backEnd(CARDS);
    await show();
    expect(shownName()).toBe("林照");
    expect(container.querySelector(".lore-card-foot span")?.textContent).toBe("全书提到 12 次");
    await click(container.querySelector("[data-id='3'] .lore-row-open"));
    expect(shownName()).toBe("青云宗");
    // No count known for this card: none is shown.
    expect(container.querySelector(".lore-card-foot span")).toBeNull();
    expect(container.querySelector("[aria-current=true]")?.getAttribute("data-id")).toBe("3");
    expect(ipc.calls.filter((c) => c.cmd === "get_entity").map((c) => c.args.entityId)).toEqual([1, 3]);
    const tabNow = s().tabs.find((t) => t.id === "tab-1")!;
    expect(currentPage(tabNow)).toMatchObject({ view: "lore", entity: 3 });
  });

  it("reads the mention counts once for the cards opened until the list or a card changes", async () => {
    let failing = false;
    const ipc = backEnd(CARDS, {
      mention_counts: () => {
        if (failing) throw "读取失败";
        return { "1": 12, "3": 4 };
      },
    });
    const asked = () => ipc.commands().filter((c) => c === "mention_counts").length;
    await show();
    expect(asked()).toBe(1);
    await click(container.querySelector("[data-id='3'] .lore-row-open"));
    await click(container.querySelector("[data-id='2'] .lore-row-open"));
    await click(container.querySelector("[data-id='3'] .lore-row-open"));
    expect(container.querySelector(".lore-card-foot span")?.textContent).toBe("全书提到 4 次");
    expect(asked()).toBe(1);
    // The texts changed: counted again, and a failed count is asked for again by the next card.
    failing = true;
    await act(async () => {
      s().bumpTextVersion();
      await settle(30);
    });
    expect(asked()).toBe(2);
    expect(container.querySelector(".lore-card-foot span")).toBeNull();
    failing = false;
    await click(container.querySelector("[data-id='1'] .lore-row-open"));
    expect(asked()).toBe(3);
    expect(container.querySelector(".lore-card-foot span")?.textContent).toBe("全书提到 12 次");
  });

  it("opens the card a page asked for, or the one its history names", async () => {
    backEnd(CARDS);
    useAppStore.setState({ loreFocus: 4 });
    await show();
    expect(shownName()).toBe("藏经阁");
    expect(s().loreFocus).toBeNull();
    act(() => root?.unmount());
    root = null;
    await show({ ...LORE, entity: 2 });
    expect(shownName()).toBe("沈砚");
  });

  it("drops a card answer that a newer request overtook", async () => {
    const slow = deferred<EntityCard>();
    backEnd(CARDS, {
      get_entity: ({ entityId }) => (entityId === 2 ? slow.promise : full(CARDS.find((c) => c.id === entityId)!)),
    });
    await show();
    await click(container.querySelector("[data-id='2'] .lore-row-open"));
    await click(container.querySelector("[data-id='3'] .lore-row-open"));
    await act(async () => {
      slow.resolve(full(CARDS[1]));
      await settle(20);
    });
    expect(shownName()).toBe("青云宗");
  });

  it("shows a failed card read as a toast and keeps the card shown", async () => {
    backEnd(CARDS, {
      get_entity: ({ entityId }) => {
        if (entityId === 2) throw "找不到这个设定，它可能已被删除";
        return full(CARDS.find((c) => c.id === entityId)!);
      },
    });
    await show();
    await click(container.querySelector("[data-id='2'] .lore-row-open"));
    expect(s().toast?.text).toBe("找不到这个设定，它可能已被删除");
    expect(shownName()).toBe("林照");
  });

  it("says a screenplay draft keeps its own cards", async () => {
    backEnd(CARDS);
    s().setDraftState({
      drafts: [
        { id: 1, kind: "novel", title: "小说" },
        { id: 2, kind: "script", title: "剧本" },
      ],
      currentDraftId: 2,
    });
    await show({ view: "lore", draftScope: 2 });
    const names = [...container.querySelectorAll(".lore-draft")].map((n) => n.textContent);
    expect(names).toEqual(["《剧本》的设定", "按稿保存"]);
    expect(container.querySelector(".lore-draft[title]")?.getAttribute("title")).toBe("从小说转为剧本时，可以同步小说的设定、人物关系和故事事件。");
  });

  it("names the draft when the book has more than one, and remembers the view", async () => {
    backEnd(CARDS);
    await show();
    expect(container.querySelector(".lore-draft")?.textContent).toBe("《小说》的设定");
    await click(button("变化"));
    expect(localStorage.getItem("quillstead:lore-view")).toBe("changes");
    expect(container.querySelector(".lore-list")).toBeNull();
    await click(button("卡片"));
    expect(localStorage.getItem("quillstead:lore-view")).toBe("cards");
    expect(rowNames()).toHaveLength(4);
  });
});

describe("the list", () => {
  it("filters by type with counts, and searches names and aliases", async () => {
    backEnd(CARDS);
    await show();
    const filters = [...container.querySelectorAll(".lore-filter")].map((b) => b.textContent);
    expect(filters.slice(0, 3)).toEqual(["全部 4", "人物 2", "地点 2"]);
    await click(button("地点 2"));
    expect(rowNames()).toEqual(["青云宗", "藏经阁"]);
    await click(button("人物 2"));
    expect(rowNames()).toEqual(["林照", "沈砚", "青云宗", "藏经阁"]);
    await click(button("全部 4"));
    await type("阿照");
    expect(rowNames()).toEqual(["林照"]);
    await type("白鹿");
    expect(container.querySelector(".lore-none")?.textContent).toBe("没有找到「白鹿」");
  });

  it("opens the first listed card on Enter in the search field", async () => {
    backEnd(CARDS);
    await show();
    await type("藏经");
    await press("Enter");
    expect(shownName()).toBe("藏经阁");
  });

  it("folds a parent, says how many it hides, and keeps the fold for the book", async () => {
    backEnd(CARDS);
    await show();
    expect(container.querySelector<HTMLElement>("[data-id='4']")!.style.paddingLeft).toBe("20px");
    await click(container.querySelector("[aria-label='折叠「青云宗」的下级']"));
    expect(rowNames()).toEqual(["林照", "沈砚", "青云宗"]);
    expect(container.querySelector(".lore-row-folded")?.textContent).toBe("收起了 1 个下级");
    expect(JSON.parse(localStorage.getItem("quillstead:lore-folded:" + book.path)!)).toEqual([3]);
    act(() => root?.unmount());
    root = null;
    await show();
    expect(rowNames()).toEqual(["林照", "沈砚", "青云宗"]);
    await click(container.querySelector("[aria-label='展开「青云宗」的下级']"));
    expect(rowNames()).toHaveLength(4);
  });

  it("creates a card named by the search text in the one filtered type", async () => {
    const ipc = backEnd(CARDS);
    await show();
    await click(button("地点 2"));
    await type("白鹿洞");
    await click(button("+ 新建地点"));
    expect(ipc.calls.find((c) => c.cmd === "create_entity")?.args).toMatchObject({ kind: "place", name: "白鹿洞" });
    expect(shownName()).toBe("白鹿洞");
    expect(container.querySelector<HTMLInputElement>(".lore-search")!.value).toBe("");
    expect(rowNames()).toEqual(["青云宗", "藏经阁", "白鹿洞"]);
  });

  it("asks for a type in a menu, and clears a filter the new card would not pass", async () => {
    const ipc = backEnd(CARDS);
    await show();
    await type("林照");
    await click(button("+ 新建"));
    // The text names a card already: it does not become the new name.
    expect(container.querySelector(".lore-menu-title")?.textContent).toBe("新建设定：选择类型");
    await type("白鹿");
    expect(container.querySelector(".lore-menu-title")?.textContent).toBe("新建设定「白鹿」：选择类型");
    await click([...container.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "物品"));
    expect(ipc.calls.find((c) => c.cmd === "create_entity")?.args).toMatchObject({ kind: "item", name: "白鹿" });
    expect(shownName()).toBe("白鹿");
  });

  it("takes no typing into the card shown before while a new card is being made", async () => {
    const made = deferred();
    const held = [...CARDS];
    backEnd(CARDS, {
      list_entities: () => held.map((c) => ({ ...c })),
      get_entity: ({ entityId }) => full(held.find((c) => c.id === entityId)!),
      create_entity: async () => {
        await made.promise;
        held.push(summary(5, "person", "未命名"));
        return full(held[4]);
      },
    });
    await show();
    const pane = () => container.querySelector(".lore-pane")!;
    expect(shownName()).toBe("林照");
    expect(pane().hasAttribute("inert")).toBe(false);
    await click(button("+ 新建"));
    await click([...container.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "人物"));
    expect(shownName()).toBe("林照");
    expect(pane().hasAttribute("inert")).toBe(true);
    await act(async () => {
      made.resolve();
      await settle(20);
    });
    expect(shownName()).toBe("未命名");
    expect(pane().hasAttribute("inert")).toBe(false);
  });

  it("builds only the rows in view of 5,000 cards, and the ones scrolled to", async () => {
    const many = Array.from({ length: 5000 }, (_, i) => summary(i + 1, "person", `人物${i + 1}`));
    backEnd(many);
    await show();
    const built = container.querySelectorAll(".lore-row").length;
    expect(built).toBeGreaterThan(10);
    expect(built).toBeLessThan(100);
    const list = container.querySelector<HTMLElement>(".lore-list")!;
    expect(container.querySelector<HTMLElement>(".lore-rows")!.style.height).toBe(`${5000 * 30}px`);
    await act(async () => {
      list.scrollTop = 4000 * 30;
      list.dispatchEvent(new Event("scroll"));
      await settle(5);
    });
    expect(rowNames()).toContain("人物4001");
    expect(rowNames()).not.toContain("人物1");
  });
});

describe("saving", () => {
  async function typeNotes(text: string) {
    const area = container.querySelector<HTMLTextAreaElement>("textarea.lore-card-notes")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, text);
      area.dispatchEvent(new Event("input", { bubbles: true }));
      await settle(5);
    });
  }

  async function wait(ms: number) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
      await settle(20);
    });
  }

  const line = () => container.querySelector(".lore-save-state")?.textContent;
  const withField = (c: EntitySummary) => full(c, { fields: [{ key: "身份", value: "剑修", fromChapter: null, untilChapter: null, fromTitle: "" }] });

  it("saves typed notes after a quiet spell, guarded by the fields the card was read with", async () => {
    vi.useFakeTimers();
    const ipc = backEnd(CARDS, {
      get_entity: ({ entityId }) => withField(CARDS.find((c) => c.id === entityId)!),
      save_entity: ({ entity }) => full(CARDS[0], { notes: (entity as { notes: string }).notes, name: "林照雪" }),
    });
    await show();
    const version = s().loreVersion;
    await typeNotes("她在雪夜离开青云宗。");
    expect(ipc.commands()).not.toContain("save_entity");
    await wait(600);
    const sent = ipc.calls.find((c) => c.cmd === "save_entity")!.args;
    expect(sent).toMatchObject({ bookPath: book.path, entityId: 1, draftId: 1, entity: { name: "林照", notes: "她在雪夜离开青云宗。", aliases: ["阿照"] } });
    expect(sent.expectedFields).toEqual([{ key: "身份", value: "剑修", fromChapter: null, untilChapter: null }]);
    expect(line()).toBe("已保存");
    expect(s().loreVersion).toBe(version + 1);
    // The list follows the name the answer carries; the typed text stays as typed.
    expect(rowNames()[0]).toBe("林照雪");
    expect(container.querySelector<HTMLTextAreaElement>("textarea.lore-card-notes")!.value).toBe("她在雪夜离开青云宗。");
  });

  it("keeps a change that fails, says so, and refuses to leave the card for another", async () => {
    vi.useFakeTimers();
    const ipc = backEnd(CARDS, {
      save_entity: () => {
        throw "读写书籍文件时出错：database is locked";
      },
    });
    await show();
    await typeNotes("未存的备注");
    await wait(600);
    expect(line()).toBe("保存失败，内容还在，稍后会再试");
    await click(container.querySelector("[data-id='2'] .lore-row-open"));
    expect(s().toast?.text).toBe("有设定还没保存成功，请稍后再试");
    expect(shownName()).toBe("林照");
    await expect(s().flushPending()).rejects.toBe("有设定还没保存成功，请稍后再试");
    expect(ipc.calls.filter((c) => c.cmd === "save_entity").length).toBeGreaterThanOrEqual(3);
  });

  it("stops on a conflict that can never pass, keeps the text to copy, and reads the card again", async () => {
    vi.useFakeTimers();
    const ipc = backEnd(CARDS, {
      save_entity: () => {
        throw "资料行已经被修改，请重新打开这张卡后再保存";
      },
    });
    await show();
    await typeNotes("冲突中的备注");
    await wait(600);
    const alert = container.querySelector(".lore-unsaved")!;
    expect(alert.querySelector("p")?.textContent).toBe("「林照」的改动没能保存：资料行已经被修改，请重新打开这张卡后再保存。内容还在下面，可以复制出来。");
    expect(alert.querySelector("textarea")?.value).toContain("冲突中的备注");
    expect(line()).toBe("");
    expect(s().tabSaveState).toBe("error");
    // Nothing is retried, and nothing blocks going on.
    await wait(10000);
    expect(ipc.calls.filter((c) => c.cmd === "save_entity")).toHaveLength(1);
    await expect(s().flushPending()).resolves.toBeUndefined();
    const reads = ipc.calls.filter((c) => c.cmd === "get_entity").length;
    await click(button("重新读取这张卡"));
    expect(ipc.calls.filter((c) => c.cmd === "get_entity").length).toBe(reads + 1);
    expect(container.querySelector(".lore-unsaved")).toBeNull();
    expect(container.querySelector<HTMLTextAreaElement>("textarea.lore-card-notes")!.value).toBe("");
  });

  it("keeps a deleted card's change for copying instead of calling it saved", async () => {
    vi.useFakeTimers();
    backEnd(CARDS, {
      save_entity: () => {
        throw "找不到这个设定，它可能已被删除";
      },
    });
    await show();
    await typeNotes("删掉前写的");
    await wait(600);
    expect(container.querySelector(".lore-unsaved p")?.textContent).toContain("找不到这个设定，它可能已被删除");
    expect(line()).not.toBe("已保存");
  });

  it("writes what is pending when the page goes, and gives the store its flush back", async () => {
    vi.useFakeTimers();
    const ipc = backEnd(CARDS, { save_entity: () => full(CARDS[0]) });
    await show();
    const pageFlush = s().flushPending;
    await typeNotes("走之前写的");
    await act(async () => {
      root!.unmount();
      await settle(20);
    });
    root = null;
    expect(ipc.calls.find((c) => c.cmd === "save_entity")?.args).toMatchObject({ entity: { notes: "走之前写的" } });
    expect(s().flushPending).not.toBe(pageFlush);
    await expect(s().flushPending()).resolves.toBeUndefined();
  });
});

describe("deleting and categories", () => {
  /** A back end whose delete and restore move cards in and out of the list. */
  function deletingBackEnd(cards: EntitySummary[], more: Record<string, Handler> = {}) {
    const live = new Set(cards.map((c) => c.id));
    return backEnd(cards, {
      list_entities: () => cards.filter((c) => live.has(c.id)),
      delete_entity: ({ entityId }) => {
        live.delete(entityId as number);
        return null;
      },
      restore_entity: ({ entityId }) => {
        live.add(entityId as number);
        return null;
      },
      ...more,
    });
  }

  it.each<[string, number, string | null]>([
    ["a card in the middle: the next one", 2, "青云宗"],
    ["the last card: the one before", 4, "青云宗"],
  ])("deletes %s opens", async (_case, id, next) => {
    deletingBackEnd(CARDS);
    await show();
    await click(container.querySelector(`[data-id='${id}'] .lore-row-open`));
    await click(button("删除"));
    expect(rowNames()).not.toContain(CARDS.find((c) => c.id === id)!.name);
    expect(shownName()).toBe(next);
  });

  it("deletes the only card into an empty book, and 撤销 brings it back and opens it", async () => {
    const ipc = deletingBackEnd([CARDS[2]]);
    await show();
    await click(button("删除"));
    expect(ipc.calls.find((c) => c.cmd === "delete_entity")?.args).toMatchObject({ entityId: 3 });
    expect(container.querySelector(".lore-empty-title")?.textContent).toBe("还没有设定");
    expect(shownName()).toBeNull();
    expect(s().toast?.text).toBe("已删除「青云宗」");
    await act(async () => {
      s().toast!.action!.run();
      await settle(30);
    });
    expect(ipc.commands()).toContain("restore_entity");
    expect(rowNames()).toEqual(["青云宗"]);
    expect(shownName()).toBe("青云宗");
  });

  it("reads the world board first and deletes a card it does not use without asking", async () => {
    const ipc = deletingBackEnd(CARDS, { world_read: () => ({ world: { features: [{ ref: { entity: 999 } }], ties: [] } }) });
    await show();
    await click(button("删除"));
    expect(ipc.commands()).toContain("world_read");
    expect(ipc.commands()).toContain("delete_entity");
    expect(container.querySelector("[role=dialog]")).toBeNull();
  });

  it("creates a category, filters by it alone and keeps a refusal under the field", async () => {
    let refuse = true;
    const ipc = backEnd(CARDS, {
      create_custom_entity_type: ({ name }) => {
        if (refuse) throw "分类名称不能以 custom: 开头";
        return { id: `custom:${String(name).trim()}`, label: String(name).trim() };
      },
    });
    await show();
    await type("林");
    await click(button("+ 分类"));
    const input = container.querySelector<HTMLInputElement>("[role=dialog] input")!;
    expect(input.placeholder).toBe("例如「游戏项目」");
    expect(button("创建分类")!.disabled).toBe(true);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, " 游戏项目 ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await settle(5);
    });
    await click(button("创建分类"));
    expect(container.querySelector("[role=dialog] [role=alert]")?.textContent).toBe("分类名称不能以 custom: 开头");
    refuse = false;
    await click(button("创建分类"));
    expect(ipc.calls.filter((c) => c.cmd === "create_custom_entity_type").at(-1)?.args).toMatchObject({ name: " 游戏项目 " });
    expect(container.querySelector("[role=dialog]")).toBeNull();
    expect(button("游戏项目 0")?.getAttribute("aria-pressed")).toBe("true");
    expect(container.querySelector<HTMLInputElement>(".lore-search")!.value).toBe("");
    expect(container.querySelector(".lore-none")?.textContent).toBe("没有找到");
    expect(button("+ 新建游戏项目")).toBeDefined();
  });

  it("says so when the categories cannot be read", async () => {
    backEnd(CARDS, {
      list_custom_entity_types: () => {
        throw "读写书籍文件时出错：disk I/O error";
      },
    });
    await show();
    expect(s().toast?.text).toBe("没能读取设定分类：读写书籍文件时出错：disk I/O error");
  });
});

describe("the multiple selection", () => {
  async function rowClick(id: number, init: MouseEventInit = {}) {
    await act(async () => {
      container.querySelector(`[data-id='${id}'] .lore-row-open`)!.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init }));
      await settle(20);
    });
  }
  async function listKey(key: string, init: KeyboardEventInit = {}) {
    await act(async () => {
      container.querySelector(".lore-list")!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init }));
      await settle(5);
    });
  }
  const selectedIds = () => [...container.querySelectorAll(".lore-row.is-selected")].map((r) => Number(r.getAttribute("data-id")));
  const bar = () => container.querySelector(".lore-selection span")?.textContent ?? null;

  it("starts a Ctrl selection from the shown card, extends it with Shift and clears it with Escape", async () => {
    backEnd(CARDS);
    await show();
    await rowClick(2, { ctrlKey: true });
    expect(selectedIds()).toEqual([1, 2]);
    expect(bar()).toBe("已选 2 个 · 拖动或右键");
    await rowClick(4, { shiftKey: true });
    expect(selectedIds()).toEqual([2, 3, 4]);
    await rowClick(3, { ctrlKey: true });
    expect(selectedIds()).toEqual([2, 4]);
    await listKey("Escape");
    expect(selectedIds()).toEqual([]);
    expect(bar()).toBeNull();
    await listKey("a", { ctrlKey: true });
    expect(selectedIds()).toEqual([1, 2, 3, 4]);
    // A plain click opens a card and ends the selection.
    await rowClick(3);
    expect(selectedIds()).toEqual([]);
    expect(shownName()).toBe("青云宗");
  });

  it("keeps only the cards that stay listed when the filter changes, and drops folded ones", async () => {
    backEnd(CARDS);
    await show();
    await listKey("a", { ctrlKey: true });
    await click(button("地点 2"));
    expect(selectedIds()).toEqual([3, 4]);
    await click(container.querySelector("[aria-label='折叠「青云宗」的下级']"));
    expect(bar()).toBeNull();
    expect(selectedIds()).toEqual([3]);
  });

  it("deletes the selected cards at once and restores them all with 撤销", async () => {
    const live = new Set(CARDS.map((c) => c.id));
    const ipc = backEnd(CARDS, {
      list_entities: () => CARDS.filter((c) => live.has(c.id)),
      delete_entities: ({ entityIds }) => ((entityIds as number[]).forEach((id) => live.delete(id)), null),
      restore_entities: ({ entityIds }) => ((entityIds as number[]).forEach((id) => live.add(id)), null),
    });
    await show();
    await rowClick(2, { ctrlKey: true });
    await click(button("操作"));
    await click(button("删除这 2 个设定"));
    expect(ipc.calls.find((c) => c.cmd === "delete_entities")?.args).toMatchObject({ entityIds: [1, 2] });
    expect(rowNames()).toEqual(["青云宗", "藏经阁"]);
    expect(shownName()).toBe("青云宗");
    expect(s().toast?.text).toBe("已删除 2 个设定");
    await act(async () => {
      s().toast!.action!.run();
      await settle(30);
    });
    expect(ipc.calls.find((c) => c.cmd === "restore_entities")?.args).toMatchObject({ entityIds: [1, 2] });
    expect(rowNames()).toHaveLength(4);
    expect(shownName()).toBe("青云宗");
  });
});

describe("refreshing", () => {
  it("reads the list and the card again when the chapter texts change", async () => {
    const ipc = backEnd(CARDS);
    await show();
    const reads = ipc.commands().filter((c) => c === "list_entities").length;
    await act(async () => {
      s().bumpTextVersion();
      await settle(30);
    });
    expect(ipc.commands().filter((c) => c === "list_entities").length).toBe(reads + 1);
    expect(ipc.commands().filter((c) => c === "get_entity")).toHaveLength(2);
    expect(shownName()).toBe("林照");
  });

  it("waits for a change that cannot be written yet before reading again", async () => {
    vi.useFakeTimers();
    let fail = true;
    const ipc = backEnd(CARDS, {
      save_entity: () => {
        if (fail) throw "读写书籍文件时出错：database is locked";
        return full(CARDS[0]);
      },
    });
    await show();
    const area = container.querySelector<HTMLTextAreaElement>("textarea.lore-card-notes")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, "还没存的");
      area.dispatchEvent(new Event("input", { bubbles: true }));
      await settle(5);
    });
    const reads = () => ipc.commands().filter((c) => c === "list_entities").length;
    const before = reads();
    await act(async () => {
      s().bumpTextVersion();
      await settle(30);
    });
    expect(reads()).toBe(before);
    fail = false;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
      await settle(30);
    });
    expect(reads()).toBe(before + 1);
  });

  it.each<[string, () => void, boolean]>([
    ["a change of the chapter texts tells it in a notice and keeps the list", () => s().bumpTextVersion(), false],
    ["a change another page reports shows it as the page's failure", () => s().loreChanged(book.path, []), true],
  ])("a reload that fails after %s", async (_case, signal, pageFailure) => {
    let fail = false;
    backEnd(CARDS, {
      list_entities: () => {
        if (fail) throw "读写书籍文件时出错：disk I/O error";
        return CARDS;
      },
    });
    await show();
    fail = true;
    await act(async () => {
      signal();
      await settle(40);
    });
    const failed = container.querySelector(".lore-failed p")?.textContent ?? null;
    expect(failed).toBe(pageFailure ? "没能读取设定：读写书籍文件时出错：disk I/O error" : null);
    expect(rowNames()).toEqual(pageFailure ? [] : ["林照", "沈砚", "青云宗", "藏经阁"]);
    if (!pageFailure) expect(s().toast?.text).toBe("读写书籍文件时出错：disk I/O error");
  });

  it("unfolds the parents another page reports as changed", async () => {
    localStorage.setItem("quillstead:lore-folded:" + book.path, JSON.stringify([3]));
    backEnd([...CARDS, summary(5, "place", "后山", 4)]);
    await show();
    expect(rowNames()).toEqual(["林照", "沈砚", "青云宗"]);
    await act(async () => {
      s().loreChanged(book.path, [4]);
      await settle(40);
    });
    expect(rowNames()).toEqual(["林照", "沈砚", "青云宗", "藏经阁", "后山"]);
    expect(JSON.parse(localStorage.getItem("quillstead:lore-folded:" + book.path)!)).toEqual([]);
  });
});

describe("the card menu", () => {
  async function rightClick(id: number) {
    await act(async () => {
      container.querySelector(`[data-id='${id}'] .lore-row-open`)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 40, clientY: 60 }));
      await settle(5);
    });
  }
  const entries = () => [...document.querySelectorAll("[role=menu] [role=menuitem]")].map((b) => b.textContent);

  it("opens one card in a new tab", async () => {
    backEnd(CARDS);
    await show();
    await rightClick(3);
    expect(entries()).toEqual(["在新标签打开", "改类型 ›", "删除这个设定"]);
    await click([...document.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "在新标签打开"));
    expect(s().tabs).toHaveLength(2);
    const opened = s().tabs.find((t) => t.id === s().activeTabId)!;
    expect(currentPage(opened)).toMatchObject({ view: "lore", draftScope: 1, entity: 3 });
  });

  it("acts on the selection when the card is in it", async () => {
    const ipc = backEnd(CARDS, { delete_entities: () => null });
    await show();
    await act(async () => {
      container.querySelector("[data-id='2'] .lore-row-open")!.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
      await settle(5);
    });
    await rightClick(2);
    expect(entries()).toEqual(["改类型 ›", "删除这 2 个设定"]);
    await click([...document.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "删除这 2 个设定"));
    expect(ipc.calls.find((c) => c.cmd === "delete_entities")?.args).toMatchObject({ entityIds: [1, 2] });
  });
});

describe("type and parent changes", () => {
  async function rightClick(id: number) {
    await act(async () => {
      container.querySelector(`[data-id='${id}'] .lore-row-open`)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 40, clientY: 60 }));
      await settle(5);
    });
  }
  const entry = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("[role=menu] [role=menuitem]")].find((b) => b.textContent === text);
  const runToastAction = async () =>
    act(async () => {
      s().toast!.action!.run();
      await settle(40);
    });

  /** A back end whose type change and its undo move a card between types, keeping the record it answered. */
  function typeBackEnd(refuse: string | null = null) {
    const held = CARDS.map((c) => ({ ...c }));
    const records: unknown[] = [];
    const ipc = backEnd(held, {
      list_entities: () => held.map((c) => ({ ...c })),
      get_entity: ({ entityId }) => full(held.find((c) => c.id === entityId)!),
      change_entity_type: ({ entityId, kind }) => {
        if (refuse) throw refuse;
        const card = held.find((c) => c.id === entityId)!;
        const undo = { entityId, type: card.type, notes: "", fields: [], parentId: card.parentId, children: [], links: [] };
        records.push(undo);
        Object.assign(card, { type: kind, parentId: null });
        return { entity: full(card), undo, backlinksRemoved: 1 };
      },
      undo_entity_type_change: ({ undo }) => {
        const record = undo as { entityId: number; type: string; parentId: number | null };
        const card = held.find((c) => c.id === record.entityId)!;
        Object.assign(card, { type: record.type, parentId: record.parentId });
        return full(card);
      },
    });
    return { ipc, records };
  }

  it("asks before changing a card's type, and 撤销 hands back the very record the change answered", async () => {
    const { ipc, records } = typeBackEnd();
    await show();
    await rightClick(4);
    await click(entry("改类型 ›"));
    expect(entry("地点")!.disabled).toBe(true);
    await click(entry("物品"));
    const dialog = container.querySelector("[role=dialog]")!;
    expect(dialog.getAttribute("aria-label")).toBe("改设定类型");
    expect(dialog.querySelector("p")?.textContent).toBe("把「藏经阁」从地点改成物品。卡上的资料和关联会写进备注，下级设定会移到列表顶层。");
    // The list and the card stand still while the question is open.
    expect(container.querySelector(".lore-side")!.hasAttribute("inert")).toBe(true);
    await click(button("取消"));
    expect(ipc.commands()).not.toContain("change_entity_type");
    expect(container.querySelector(".lore-side")!.hasAttribute("inert")).toBe(false);

    await rightClick(4);
    await click(entry("改类型 ›"));
    await click(entry("物品"));
    await click(button("确认改类型"));
    expect(ipc.calls.find((c) => c.cmd === "change_entity_type")?.args).toMatchObject({ entityId: 4, kind: "item" });
    expect(button("物品 1")).toBeDefined();
    expect(s().toast?.text).toBe("已把「藏经阁」改成物品，别的设定指向它的 1 条关联已去掉");
    await runToastAction();
    expect(ipc.calls.find((c) => c.cmd === "undo_entity_type_change")?.args.undo).toEqual(records[0]);
    expect(button("地点 2")).toBeDefined();
    expect(shownName()).toBe("藏经阁");
    expect(container.querySelector("[data-id='4']")!.getAttribute("style")).toContain("padding-left: 20px");
  });

  it("shows a refused type change as its text, with nothing to undo", async () => {
    typeBackEnd("不认识的设定类型：custom:旧分类");
    await show();
    await rightClick(1);
    await click(entry("改类型 ›"));
    await click(entry("地点"));
    await click(button("确认改类型"));
    expect(s().toast?.text).toBe("不认识的设定类型：custom:旧分类");
    expect(s().toast?.action).toBeUndefined();
  });

  it("changes the selected cards one by one, stops at a refusal, and 撤销 hands back what was changed, newest first", async () => {
    const { ipc, records } = typeBackEnd();
    let changed = 0;
    const change = ipc.handlers.change_entity_type;
    ipc.handlers.change_entity_type = (args) => {
      if (++changed === 3) throw "读写书籍文件时出错：database is locked";
      return change(args);
    };
    await show();
    await act(async () => {
      container.querySelector(".lore-list")!.dispatchEvent(new KeyboardEvent("keydown", { key: "a", ctrlKey: true, bubbles: true }));
      await settle(5);
    });
    await click(button("操作"));
    await click(entry("改类型 ›"));
    await click(entry("其他"));
    expect(container.querySelector("[role=dialog] p")?.textContent).toBe(
      "把「林照」「沈砚」「青云宗」「藏经阁」从人物、地点改成其他。卡上的资料和关联会写进备注，下级设定会移到列表顶层。",
    );
    await click(button("确认改类型"));
    expect(ipc.calls.filter((c) => c.cmd === "change_entity_type").map((c) => c.args.entityId)).toEqual([1, 2, 3]);
    expect(s().toast?.text).toBe("读写书籍文件时出错：database is locked（已改好 2 个）");
    await runToastAction();
    expect(ipc.calls.filter((c) => c.cmd === "undo_entity_type_change").map((c) => c.args.undo)).toEqual([records[1], records[0]]);
    expect(button("人物 2")).toBeDefined();
  });

  /** A back end whose set_entity_parent checks nothing and answers the parent the card had. */
  function parentBackEnd(cards: EntitySummary[]) {
    const held = cards.map((c) => ({ ...c }));
    return backEnd(held, {
      list_entities: () => held.map((c) => ({ ...c })),
      get_entity: ({ entityId }) => full(held.find((c) => c.id === entityId)!),
      save_entity: ({ entityId }) => full(held.find((c) => c.id === entityId)!),
      set_entity_parent: ({ entityId, parentId }) => {
        const card = held.find((c) => c.id === entityId)!;
        const before = card.parentId;
        card.parentId = (parentId as number | null) ?? null;
        return before;
      },
    });
  }

  it("puts a card under another of its type, unfolds it there, and 撤销 puts it back", async () => {
    const places = [...CARDS, summary(5, "place", "后山")];
    localStorage.setItem("quillstead:lore-folded:" + book.path, JSON.stringify([3]));
    const ipc = parentBackEnd(places);
    await show();
    await rightClick(5);
    await click(entry("设上级 ›"));
    expect([...document.querySelectorAll("[role=menu] [role=menuitem]")].map((b) => b.textContent)).toEqual(["‹ 返回", "青云宗", "藏经阁"]);
    await click(entry("藏经阁"));
    expect(ipc.calls.find((c) => c.cmd === "set_entity_parent")?.args).toMatchObject({ entityId: 5, parentId: 4 });
    expect(rowNames()).toEqual(["林照", "沈砚", "青云宗", "藏经阁", "后山"]);
    expect(s().toast?.text).toBe("已把「后山」放到「藏经阁」下");
    await runToastAction();
    expect(ipc.calls.filter((c) => c.cmd === "set_entity_parent").at(-1)?.args).toMatchObject({ entityId: 5, parentId: null });
    expect(container.querySelector("[data-id='5']")!.getAttribute("style")).toContain("padding-left: 6px");
  });

  it("takes a card to the top level and keeps the typed notes of the shown card in place", async () => {
    const ipc = parentBackEnd(CARDS);
    await show();
    await click(container.querySelector("[data-id='4'] .lore-row-open"));
    const area = container.querySelector<HTMLTextAreaElement>("textarea.lore-card-notes")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, "藏书七万卷");
      area.dispatchEvent(new Event("input", { bubbles: true }));
      await settle(5);
    });
    await rightClick(4);
    await click(entry("脱离上级（移到列表顶层）"));
    // What was typed is written first, and the card's editor is not built again for a move in the tree.
    const order = ipc.commands().filter((c) => c === "save_entity" || c === "set_entity_parent");
    expect(order).toEqual(["save_entity", "set_entity_parent"]);
    expect(ipc.calls.find((c) => c.cmd === "set_entity_parent")?.args).toMatchObject({ entityId: 4, parentId: null });
    expect(container.querySelector("textarea.lore-card-notes")).toBe(area);
    expect(area.value).toBe("藏书七万卷");
    expect(s().toast?.text).toBe("已把「藏经阁」移到列表顶层");
  });

  it("ends the selection on a click outside the list, and opens the page's tour from its help button", async () => {
    backEnd(CARDS);
    await show();
    await act(async () => {
      container.querySelector("[data-id='2'] .lore-row-open")!.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
      await settle(5);
    });
    expect(container.querySelectorAll(".lore-row.is-selected")).toHaveLength(2);
    await act(async () => {
      container.querySelector(".lore-title")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      await settle(5);
    });
    expect(container.querySelectorAll(".lore-row.is-selected")).toHaveLength(0);
    await click(container.querySelector("[aria-label='设定页说明']"));
    expect(useTourStore.getState().active?.id).toBe("lore");
    useTourStore.getState().finish();
  });
});

describe("renaming through the book", () => {
  const hits = (count: number) =>
    Array.from({ length: count }, (_, i) => ({
      chapterId: 100 + Math.floor(i / 3),
      chapterTitle: `第${1 + Math.floor(i / 3)}章`,
      draftId: 1,
      draftTitle: "小说",
      start: (i % 3) * 10,
      before: "江上",
      after: "说道",
    }));

  /** A back end whose preview pages `all` by the draft, offset and limit it is asked for. */
  function renameBackEnd(all: ReturnType<typeof hits>, more: Record<string, Handler> = {}) {
    return backEnd(CARDS, {
      save_entity: ({ entity }) => full(CARDS[0], { name: (entity as { name: string }).name }),
      rename_preview: ({ from, to, draftId, offset = 0, limit = 200, withPlaces }) => {
        const matching = all.filter((h) => draftId === undefined || h.draftId === draftId);
        const page = matching.slice(Number(offset), Number(offset) + Number(limit));
        return {
          from,
          to,
          hits: page,
          total: all.length,
          chapters: new Set(all.map((h) => h.chapterId)).size,
          drafts: [],
          matched: matching.length,
          offset,
          remaining: Math.max(0, matching.length - Number(offset) - page.length),
          ...(withPlaces ? { places: all.map((h) => [h.chapterId, h.start]) } : {}),
        };
      },
      ...more,
    });
  }

  const nameField = () => container.querySelector<HTMLInputElement>("input[aria-label='名字']")!;
  async function rename(text: string) {
    await act(async () => {
      const field = nameField();
      field.focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
      await settle(30);
    });
  }
  const panel = () => container.querySelector("[aria-label='影响预览']");
  const boxes = () => [...panel()!.querySelectorAll<HTMLInputElement>("input[type=checkbox]")];
  const previews = (ipc: ReturnType<typeof installFakeIpc>) => ipc.calls.filter((c) => c.cmd === "rename_preview").map((c) => c.args);

  it("offers the old name's places after the card is saved under the new one, 200 at a time", async () => {
    const ipc = renameBackEnd(hits(450));
    await show();
    await rename("林照雪");
    // The card is written first, so the places are looked up as mentions of the saved card.
    expect(ipc.commands().filter((c) => c === "save_entity" || c === "rename_preview")).toEqual(["save_entity", "rename_preview"]);
    expect(previews(ipc)).toEqual([{ bookPath: book.path, activeDraftId: 1, entityId: 1, from: "林照", to: "林照雪", offset: 0, limit: 200 }]);
    expect(panel()?.querySelector("h3")?.textContent).toBe("「林照」改成了「林照雪」");
    expect(panel()?.textContent).toContain("正文里还有 450 处「林照」，在 150 章或集里。勾选要一起改的位置。");
    expect(boxes()).toHaveLength(200);
    expect(boxes().every((b) => b.checked)).toBe(true);
    expect(panel()?.querySelector(".lore-rename-hit")?.textContent).toBe("江上林照林照雪说道");
    await click(button("还有 250 处，再显示一些"));
    expect(previews(ipc).slice(1)).toMatchObject([{ offset: 200, limit: 200 }]);
    expect(boxes()).toHaveLength(400);
    await click(button("还有 50 处，再显示一些"));
    expect(boxes()).toHaveLength(450);
    expect(button("还有 0 处，再显示一些")).toBeUndefined();
    expect(button("改这 450 处")).toBeTruthy();
  });

  it("applies the ticked places of the whole book, reading the rest first, with an undo that hands the record back", async () => {
    const undo = {
      chapters: [{ chapterId: 100, snapshotId: 9, afterHash: "00ff", replacedAt: [0] }],
      entityId: 1,
      from: "林照",
      to: "林照雪",
      workId: "a1b2c3d4e5f6",
      cardHash: "0123456789abcdef",
    };
    const ipc = renameBackEnd(hits(250), {
      rename_apply: ({ picks }) => ({ chapters: 84, replaced: (picks as unknown[]).length, undo }),
      rename_undo: () => ({ restored: 83, skipped: ["第7章"], nameRestored: true }),
    });
    await show();
    await rename("林照雪");
    await act(async () => {
      boxes()[1].click();
      await settle(5);
    });
    expect(button("全部不勾")).toBeTruthy();
    const version = s().textVersion;
    await click(button("改这 249 处"));
    const apply = ipc.calls.find((c) => c.cmd === "rename_apply")!.args;
    expect(apply).toMatchObject({ entityId: 1, from: "林照", to: "林照雪" });
    const picks = apply.picks as { chapterId: number; start: number }[];
    expect(picks).toHaveLength(249);
    expect(picks).not.toContainEqual({ chapterId: 100, start: 10 });
    expect(picks[picks.length - 1]).toEqual({ chapterId: 183, start: 0 });
    // Every place of the book came as bare places, not as pages of context.
    expect(previews(ipc).map(({ offset, limit, withPlaces }) => [offset, limit, withPlaces])).toEqual([
      [0, 200, undefined],
      [250, 1, true],
    ]);
    expect(panel()).toBeNull();
    expect(s().textVersion).toBe(version + 1);
    expect(s().toast?.text).toBe("已把 84 章里的 249 处「林照」改成「林照雪」");
    const cards = s().loreVersion;
    await act(async () => {
      s().toast!.action!.run();
      await settle(20);
    });
    expect(ipc.calls.find((c) => c.cmd === "rename_undo")?.args).toEqual({ bookPath: book.path, activeDraftId: 1, undo });
    expect(s().textVersion).toBe(version + 2);
    expect(s().loreVersion).toBeGreaterThan(cards);
    expect(s().toast?.text).toBe("已撤销：「林照雪」改回了「林照」。「第7章」改名后又改过，没有动");
  });

  it("sends only the ticked places once all were unticked, and none before one is ticked again", async () => {
    const ipc = renameBackEnd(hits(450), {
      rename_apply: ({ picks }) => ({ chapters: 1, replaced: (picks as unknown[]).length, undo: { entityId: 1, from: "林照", to: "林照雪", chapters: [] } }),
    });
    await show();
    await rename("林照雪");
    await click(button("全部不勾"));
    expect(button("改这 0 处")?.disabled).toBe(true);
    await act(async () => {
      boxes()[2].click();
      await settle(5);
    });
    await click(button("改这 1 处"));
    expect(ipc.calls.find((c) => c.cmd === "rename_apply")?.args.picks).toEqual([{ chapterId: 100, start: 20 }]);
    // Nothing beyond the first page was read for it.
    expect(previews(ipc)).toHaveLength(1);
  });

  it("tells a refused apply and previews the same names again", async () => {
    const left = hits(3);
    const ipc = renameBackEnd(left, {
      rename_apply: () => {
        left.shift();
        throw "正文在预览之后又改过了，请重新预览一次";
      },
    });
    await show();
    await rename("林照雪");
    expect(panel()?.textContent).toContain("正文里还有 3 处「林照」，在 1 章或集里。");
    await click(button("改这 3 处"));
    expect(s().toast?.text).toBe("正文在预览之后又改过了，请重新预览一次");
    const pages = previews(ipc).filter((a) => !a.withPlaces);
    expect(pages.map((a) => [a.from, a.to, a.offset])).toEqual([
      ["林照", "林照雪", 0],
      ["林照", "林照雪", 0],
    ]);
    expect(boxes()).toHaveLength(2);
  });

  it("applies nothing when the book's places changed since the preview, and previews again", async () => {
    const all = hits(3);
    const ipc = renameBackEnd(all, { rename_apply: () => ({ chapters: 1, replaced: 4, undo: { entityId: 1, from: "林照", to: "林照雪", chapters: [] } }) });
    await show();
    await rename("林照雪");
    all.push(...hits(4).slice(3));
    await click(button("改这 3 处"));
    expect(ipc.commands()).not.toContain("rename_apply");
    expect(s().toast?.text).toBe("正文在预览之后又改过了，请重新预览一次");
    expect(boxes()).toHaveLength(4);
  });

  it("shows one draft's places on their own, counted for that draft", async () => {
    const all = [...hits(3), ...hits(250).map((h) => ({ ...h, chapterId: h.chapterId + 1000, draftId: 2, draftTitle: "剧本" }))];
    const ipc = renameBackEnd(all);
    await show();
    await rename("林照雪");
    expect([...panel()!.querySelectorAll(".lore-rename-draft")].map((d) => d.textContent)).toEqual(["小说", "剧本"]);
    const picker = panel()!.querySelector<HTMLSelectElement>("select[aria-label='按稿查看改名位置']")!;
    expect([...picker.options].map((o) => o.textContent)).toEqual(["全部稿件", "小说", "剧本"]);
    await act(async () => {
      picker.value = "2";
      picker.dispatchEvent(new Event("change", { bubbles: true }));
      await settle(20);
    });
    expect(previews(ipc)[1]).toMatchObject({ draftId: 2, offset: 0, limit: 200 });
    expect(boxes()).toHaveLength(200);
    expect(button("还有 50 处，再显示一些")).toBeTruthy();
    // The summary and the tick count stay those of the whole book.
    expect(panel()?.textContent).toContain("正文里还有 253 处「林照」");
    expect(button("改这 253 处")).toBeTruthy();
  });

  it("offers two renames in a row from the first name, and closes when the name comes back", async () => {
    const ipc = renameBackEnd(hits(2));
    await show();
    await rename("林照雪");
    await rename("林小照");
    expect(previews(ipc).map((a) => [a.from, a.to])).toEqual([
      ["林照", "林照雪"],
      ["林照", "林小照"],
    ]);
    expect(panel()?.querySelector("h3")?.textContent).toBe("「林照」改成了「林小照」");
    await rename("林照");
    expect(previews(ipc)).toHaveLength(2);
    expect(panel()).toBeNull();
  });

  it("opens no panel when the old name stands nowhere, and 正文先不改 closes it", async () => {
    const all = hits(0);
    const ipc = renameBackEnd(all);
    await show();
    await rename("林照雪");
    expect(previews(ipc)).toHaveLength(1);
    expect(panel()).toBeNull();
    all.push(...hits(1));
    await rename("林照");
    expect(panel()).toBeTruthy();
    await click(button("正文先不改"));
    expect(panel()).toBeNull();
  });
});

describe("the mention list", () => {
  it("lists the chapters that name the card and opens one at its first mention", async () => {
    const ipc = backEnd(CARDS, {
      entity_appearances: () => [
        {
          chapterId: 11,
          start: 4,
          end: 6,
          title: "雾起",
          draftId: 1,
          draftTitle: "小说",
          ordinal: 1,
          scene: null,
          count: 5,
          quote: "…江上起了雾，林照站在船头",
        },
        { chapterId: 31, start: 0, end: 2, title: "渡口", draftId: 2, draftTitle: "剧本", ordinal: 3, scene: 2, count: 1, quote: "林照上船" },
      ],
    });
    await show();
    await click(button("全书提到 12 次"));
    expect(ipc.calls.find((c) => c.cmd === "entity_appearances")?.args).toEqual({ bookPath: book.path, activeDraftId: 1, entityId: 1 });
    const dialog = container.ownerDocument.querySelector("[role=dialog]")!;
    const entries = [...dialog.querySelectorAll(".lore-appearance")].map((e) => e.textContent);
    expect(entries).toEqual(["雾起小说 · 第 1 章5 次…江上起了雾，林照站在船头", "渡口剧本 · 第 3 集 · 第 2 场1 次林照上船"]);
    await click(dialog.querySelectorAll(".lore-appearance")[0]);
    expect(container.ownerDocument.querySelector("[role=dialog]")).toBeNull();
    expect(currentPage(s().tabs.find((t) => t.id === s().activeTabId)!)).toMatchObject({
      view: "write",
      draftScope: 1,
      chapter: { chapterId: 11, start: 4, end: 6 },
    });
  });

  it("says when the card is named nowhere", async () => {
    backEnd(CARDS, { mention_counts: () => ({}), entity_appearances: () => [] });
    await show();
    await click(button("查看全书提及"));
    expect(container.ownerDocument.querySelector("[role=dialog]")?.textContent).toContain("正文里还没有提到「林照」");
  });
});

describe("dragging cards", () => {
  const moved = (movedIds: number[], tag: string, extra: object = {}) => ({
    movedIds,
    changedTypes: 0,
    backlinksRemoved: 0,
    undo: { members: [], tag },
    ...extra,
  });
  const rowOf = (id: number) => container.querySelector(`[data-id='${id}']`)!;

  async function drag(from: Element, onto: Element, init: MouseEventInit = {}) {
    await act(async () => {
      from.dispatchEvent(new MouseEvent("dragstart", { bubbles: true }));
      await settle(5);
    });
    await act(async () => {
      onto.dispatchEvent(new MouseEvent("dragover", { bubbles: true, cancelable: true, ...init }));
      onto.dispatchEvent(new MouseEvent("drop", { bubbles: true, cancelable: true, ...init }));
      from.dispatchEvent(new MouseEvent("dragend", { bubbles: true }));
      await settle(30);
    });
  }
  async function keys(init: KeyboardEventInit) {
    await act(async () => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
      await settle(30);
    });
  }
  const sent = (ipc: ReturnType<typeof installFakeIpc>, cmd: string) =>
    ipc.calls.filter((c) => c.cmd === cmd).map(({ args: { bookPath: _b, activeDraftId: _d, ...rest } }) => rest);
  const dialogButton = (text: string) =>
    [...container.ownerDocument.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === text) as HTMLElement | undefined;

  it("puts a card above another of its type, undoes it with Ctrl+Z and does it again from the notice", async () => {
    let round = 0;
    const ipc = backEnd(CARDS, {
      move_entities: () => moved([1, 2], `r${++round}`),
      undo_entity_move: () => [1, 2],
    });
    await show();
    await drag(rowOf(2), rowOf(1), { clientY: 2 });
    expect(sent(ipc, "move_entities")).toEqual([
      { sources: [{ id: 2, type: "person" }], destination: { kind: "hierarchy", placement: { kind: "above", targetId: 1 }, solo: false } },
    ]);
    expect(s().toast?.text).toBe("已把「沈砚」连同下级移为「林照」的上级");
    expect(s().toast?.secondaryAction).toBeUndefined();
    expect(s().loreMoving).toBeNull();
    await keys({ key: "z", ctrlKey: true });
    expect(sent(ipc, "undo_entity_move")).toEqual([{ undo: { members: [], tag: "r1" } }]);
    expect(s().toast?.text).toBe("已撤销 2 个设定的调整");
    // A second Ctrl+Z has nothing left to undo.
    await keys({ key: "z", ctrlKey: true });
    expect(sent(ipc, "undo_entity_move")).toHaveLength(1);
    await act(async () => {
      s().toast!.action!.run();
      await settle(30);
    });
    expect(sent(ipc, "move_entities")[1]).toEqual({ ...sent(ipc, "move_entities")[0], redo: { members: [], tag: "r1" } });
    // The redo's answer is the record the next undo sends.
    await keys({ key: "z", ctrlKey: true });
    expect(sent(ipc, "undo_entity_move")[1]).toEqual({ undo: { members: [], tag: "r2" } });
    await keys({ key: "y", ctrlKey: true });
    expect(sent(ipc, "move_entities")[2]).toMatchObject({ redo: { tag: "r2" } });
  });

  it("moves the card alone with Ctrl and offers the other mode, whose answer replaces the move", async () => {
    let round = 0;
    const ipc = backEnd(CARDS, {
      move_entities: () => moved([2], `r${++round}`, { canSwitchMode: true }),
      undo_entity_move: () => [2],
    });
    await show();
    await drag(rowOf(1), rowOf(2), { clientY: 20, ctrlKey: true });
    const first = { sources: [{ id: 1, type: "person" }], destination: { kind: "hierarchy", placement: { kind: "below", targetId: 2 }, solo: true } };
    expect(sent(ipc, "move_entities")).toEqual([first]);
    expect(s().toast?.secondaryAction?.label).toBe("改为连同下级一起移");
    await act(async () => {
      s().toast!.secondaryAction!.run();
      await settle(30);
    });
    expect(sent(ipc, "move_entities")[1]).toEqual({ ...first, destination: { ...first.destination, solo: false }, switchMode: { members: [], tag: "r1" } });
    expect(s().toast?.secondaryAction?.label).toBe("改为只移这一个");
    await keys({ key: "z", ctrlKey: true });
    expect(sent(ipc, "undo_entity_move")).toEqual([{ undo: { members: [], tag: "r2" } }]);
  });

  it("asks before cards of another type go under a card, then sends them as a parent move", async () => {
    const ipc = backEnd(CARDS, { move_entities: () => moved([1, 3], "p") });
    await show();
    await act(async () => {
      rowOf(3)
        .querySelector(".lore-row-open")!
        .dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
      await settle(5);
    });
    expect(container.querySelectorAll(".lore-row.is-selected")).toHaveLength(2);
    await drag(rowOf(3), rowOf(2), { clientY: 20 });
    expect(container.ownerDocument.querySelector("[role=dialog] p")?.textContent).toBe(
      "把「林照」「青云宗」从地点改成人物，放到「沈砚」下。卡上的资料和关联会写进备注，下级设定会移到列表顶层。",
    );
    expect(ipc.commands()).not.toContain("move_entities");
    await click(dialogButton("确认改类型"));
    expect(sent(ipc, "move_entities")).toEqual([
      {
        sources: [
          { id: 1, type: "person" },
          { id: 3, type: "place" },
        ],
        destination: { kind: "parent", parentId: 2, type: "person", allowTypeChange: true },
      },
    ]);
    expect(s().toast?.text).toBe("已把 2 个设定放到「沈砚」下");
  });

  it("turns a card into the type it is dropped on after asking, and takes one out of its hierarchy", async () => {
    const ipc = backEnd(CARDS, { move_entities: ({ destination }) => moved([4], (destination as { kind: string }).kind) });
    await show();
    const personType = [...container.querySelectorAll(".lore-filter")].find((b) => b.textContent?.startsWith("人物"))!;
    await drag(rowOf(4), personType);
    await click(dialogButton("取消"));
    expect(ipc.commands()).not.toContain("move_entities");
    await drag(rowOf(4), personType);
    await click(dialogButton("确认改类型"));
    expect(sent(ipc, "move_entities")).toEqual([{ sources: [{ id: 4, type: "place" }], destination: { kind: "type", type: "person" } }]);
    expect(s().toast?.text).toBe("已把「藏经阁」改成人物");
    // The zone under the list shows only while a card is dragged.
    expect(container.querySelector(".lore-drop-top")).toBeNull();
    await act(async () => {
      rowOf(4).dispatchEvent(new MouseEvent("dragstart", { bubbles: true }));
      await settle(5);
    });
    await drag(rowOf(4), container.querySelector(".lore-drop-top")!);
    expect(sent(ipc, "move_entities")[1]).toEqual({
      sources: [{ id: 4, type: "place" }],
      destination: { kind: "hierarchy", placement: { kind: "remove" }, solo: false },
    });
  });

  it("lets Ctrl+Z pressed during a move wait for it, then undoes that move and opens the parents it had", async () => {
    const answer = deferred<ReturnType<typeof moved>>();
    const ipc = backEnd(CARDS, { move_entities: () => answer.promise, undo_entity_move: () => [3, 4] });
    await show();
    await drag(rowOf(4), rowOf(3), { clientY: 2 });
    expect(container.querySelector(".lore-side")?.hasAttribute("inert")).toBe(true);
    await keys({ key: "z", ctrlKey: true });
    expect(ipc.commands()).not.toContain("undo_entity_move");
    await act(async () => {
      answer.resolve(moved([3, 4], "late"));
      await settle(40);
    });
    expect(sent(ipc, "undo_entity_move")).toEqual([{ undo: { members: [], tag: "late" } }]);
    // 藏经阁 stood under 青云宗 before the move; 青云宗 stood at the top.
    expect(s().loreChange?.parentIds).toEqual([3]);
  });

  it("shows a refused move and keeps nothing to undo", async () => {
    const ipc = backEnd(CARDS, {
      move_entities: () => {
        throw "拖动的设定类型已经变了，请重新拖放";
      },
      undo_entity_move: () => [],
    });
    await show();
    await drag(rowOf(2), rowOf(1), { clientY: 20 });
    expect(s().toast?.text).toBe("拖动的设定类型已经变了，请重新拖放");
    await keys({ key: "z", ctrlKey: true });
    expect(ipc.commands()).not.toContain("undo_entity_move");
  });
});

describe("the AI review in the lore page", () => {
  it("opens from the header in place of the cards, confirms, reloads the cards and the AI status, and closes", async () => {
    const ipc = backEnd(CARDS, {
      ai_candidates: () => [
        {
          id: 5,
          type: "person",
          name: "苏白",
          aliases: [],
          brief: "",
          fields: [],
          links: [],
          parentName: "",
          count: 4,
          evidence: [],
          sameGroup: null,
          existing: null,
        },
      ],
      ai_changes: () => [],
      arc_proposals: () => [],
      ai_confirm: () => ({ created: 1, updated: 0, changes: 0, undo: { entityIds: [9], candidateIds: [5] } }),
      ai_status: () => ({ running: null, pending: 0 }),
    });
    await show();
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "确认 AI 结果"));
    expect(container.querySelector(".lore-cards")).toBeNull();
    expect(container.textContent).toContain("AI 从正文里找到 1 个设定");
    const listedBefore = ipc.commands().filter((c) => c === "list_entities").length;
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "加入设定库（1）"));
    const confirm = ipc.calls.find((c) => c.cmd === "ai_confirm")!;
    expect(confirm.args).toMatchObject({ bookPath: book.path, input: { accept: [{ candidateId: 5, name: "苏白" }], reject: [] } });
    expect(ipc.commands().filter((c) => c === "list_entities").length).toBeGreaterThan(listedBefore);
    expect(ipc.commands()).toContain("ai_status");
    expect(useAppStore.getState().aiReview).toBeNull();
    expect(s().toast?.text).toBe("已加入了 1 个设定");
    expect(container.querySelector(".lore-cards")).not.toBeNull();
  });

  it("while a run of the book works, shows only the wait text and the way back", async () => {
    const ipc = backEnd(CARDS, { ai_candidates: () => [] });
    useAppStore.setState({ aiReview: true, ai: status({ running: { runId: 1, done: 0, total: 3, failed: 0, phase: "extract" } }) });
    await show();
    expect(container.textContent).toContain("AI 整理完成后可确认结果。");
    expect(ipc.commands()).not.toContain("ai_candidates");
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "返回设定"));
    expect(useAppStore.getState().aiReview).toBeNull();
  });

  it("an open review waits out a run that starts, keeps the author's ticks and reads its rows again at the end", async () => {
    const cand = (id: number, name: string) => candidate(id, name, { count: 1 });
    let candidates = [cand(5, "苏白")];
    const ipc = backEnd(CARDS, { ai_candidates: () => candidates, ai_changes: () => [], arc_proposals: () => [] });
    useAppStore.setState({ aiReview: true, ai: status({ pending: 1, last: null }) });
    await show();
    const box = (name: string) => [...container.querySelectorAll("label")].find((l) => l.textContent?.includes(name))?.querySelector("input");
    expect(box("苏白")?.checked).toBe(false);
    await click(box("苏白"));
    expect(box("苏白")?.checked).toBe(true);

    await act(async () => useAppStore.setState({ ai: status({ pending: 1, running: { runId: 1, done: 0, total: 3, failed: 0, phase: "extract" } }) }));
    expect(container.textContent).toContain("AI 整理完成后可确认结果。");
    expect(container.querySelector(".ai-review")).toBeNull();

    candidates = [cand(5, "苏白"), cand(6, "老周")];
    await act(async () => useAppStore.setState({ ai: status({ pending: 2, last: last({ runId: 1 }) }) }));
    await settle();
    await settle();
    expect(container.textContent).not.toContain("AI 整理完成后可确认结果。");
    expect(container.textContent).toContain("AI 从正文里找到 2 个设定");
    expect(box("苏白")?.checked).toBe(true);
    expect(box("老周")?.checked).toBe(false);
    expect(ipc.commands().filter((c) => c === "ai_candidates").length).toBe(2);
  });
});

describe("the way into the AI review", () => {
  it.each([
    ["no status known yet", null, true],
    ["results wait", status({ changes: 2 }), true],
    ["nothing waits", status(), false],
  ])("%s", async (_, ai, shown) => {
    backEnd(CARDS);
    useAppStore.setState({ ai });
    await show();
    expect([...container.querySelectorAll("button")].some((b) => b.textContent === "确认 AI 结果")).toBe(shown);
  });
});
