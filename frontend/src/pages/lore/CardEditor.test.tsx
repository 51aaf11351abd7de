import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CardFieldEntry, CatalogueVolume, EntityCard, EntityInput, EntitySummary } from "../../bridge/api";
import { deferred, installFakeIpc, settle, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, s, book } from "../../test/storeFixture";
import { CardEditor, type CardEditorProps } from "./CardEditor";
import type { CardChange } from "./cardSaves";

let root: Root | null = null;
let container: HTMLElement;

const entry = (key: string, value: string, fromChapter: number | null = null, untilChapter: number | null = null): CardFieldEntry => ({
  key,
  value,
  fromChapter,
  untilChapter,
  fromTitle: "",
});

const person = (extra: Partial<EntityCard> = {}): EntityCard => ({
  biographyLayout: { hidden: [], custom: [] },
  biography: null,
  id: 1,
  type: "person",
  name: "林照",
  notes: "",
  source: "manual",
  aliases: [],
  excludes: [],
  fields: [],
  parentId: null,
  links: [],
  backlinks: [],
  ...extra,
});

const summary = (id: number, type: string, name: string, aliases: string[] = []): EntitySummary => ({
  id,
  type,
  name,
  aliases,
  source: "manual",
  parentId: null,
});
const CARDS = new Map([summary(1, "person", "林照"), summary(2, "person", "沈砚", ["阿砚"]), summary(3, "faction", "青云宗")].map((c) => [c.id, c]));

const VOLUMES: CatalogueVolume[] = [
  {
    id: 1,
    title: "第一卷",
    chapters: [11, 12, 13].map((id) => ({ id, volumeId: 1, title: `第${id - 10}章`, wordCount: id < 13 ? 500 : 0, changeStatus: "clean", arcId: null })),
  },
];

beforeEach(openFixtureBook);

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

async function mount(card: EntityCard, handlers: Record<string, Handler> = {}, extra: Partial<CardEditorProps> = {}) {
  const ipc = installFakeIpc({ list_volumes: () => VOLUMES, ...handlers });
  const changes: CardChange[] = [];
  const edited: CardFieldEntry[][] = [];
  const renames: [string, string][] = [];
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(
      <CardEditor
        bookPath={book.path}
        card={card}
        draftId={1}
        screenplay={false}
        mentions={null}
        cards={CARDS}
        onChange={(c) => changes.push(c)}
        onFieldsEdited={(f) => edited.push(f)}
        onOpenCard={() => undefined}
        onDelete={() => undefined}
        onRename={(from, to) => renames.push([from, to])}
        {...extra}
      />,
    );
    await settle(20);
  });
  const last = (): EntityInput => changes[changes.length - 1].input;
  return { ipc, changes, edited, renames, last };
}

const q = <T extends Element = HTMLElement>(selector: string) => container.querySelector<T>(selector);
const field = (label: string, scope = "") =>
  container.querySelector<HTMLInputElement & HTMLTextAreaElement>(`${scope} input[aria-label="${label}"], ${scope} textarea[aria-label="${label}"]`)!;
const newName = () => field("名字", ".lore-field-new");
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);

function setText(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

async function typeInto(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
  await act(async () => {
    el.focus();
    setText(el, text);
    await settle(5);
  });
}

async function leave(el: HTMLElement) {
  await act(async () => {
    el.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    await settle(20);
  });
}

async function key(el: HTMLElement, k: string) {
  await act(async () => {
    el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    await settle(20);
  });
}

async function click(el: Element | null | undefined) {
  expect(el).toBeTruthy();
  await act(async () => {
    (el as HTMLElement).click();
    await settle(20);
  });
}

describe("typing", () => {
  it("hands on a word from an input method only once it is composed", async () => {
    vi.useFakeTimers();
    const { changes, last } = await mount(person());
    const notes = field("备注");
    await act(async () => {
      notes.dispatchEvent(new Event("compositionstart", { bubbles: true }));
      setText(notes, "lin");
      setText(notes, "林");
      notes.dispatchEvent(new Event("compositionend", { bubbles: true }));
      await settle(5);
    });
    expect(changes).toHaveLength(0);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(changes).toHaveLength(1);
    expect(last().notes).toBe("林");

    // A composition given up with Escape ends on the text it began with: nothing new to save.
    await act(async () => {
      notes.dispatchEvent(new Event("compositionstart", { bubbles: true }));
      setText(notes, "林zh");
      setText(notes, "林");
      notes.dispatchEvent(new Event("compositionend", { bubbles: true }));
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(changes).toHaveLength(1);
  });

  it("writes a built-in field into a new row when its only row has ended", async () => {
    const { last, changes } = await mount(person({ fields: [entry("年龄", "十七", null, 12)] }));
    const age = field("年龄");
    expect(age.value).toBe("");
    await typeInto(age, "十九");
    expect(last().fields).toEqual([
      { key: "年龄", value: "十七", fromChapter: null, untilChapter: 12 },
      { key: "年龄", value: "十九", fromChapter: 12, untilChapter: null },
    ]);
    expect(changes[0].readLinks).toEqual([]);
  });

  it("stores a cleared name as 未命名 without a rename, and hands a real rename to the page", async () => {
    const { last, renames } = await mount(person());
    const name = field("名字");
    await typeInto(name, "  ");
    await leave(name);
    expect(last().name).toBe("未命名");
    expect(field("名字").value).toBe("未命名");
    expect(renames).toEqual([]);
    await typeInto(field("名字"), "林照雪");
    await leave(field("名字"));
    expect(renames).toEqual([]);

    await act(async () => root!.unmount());
    root = null;
    const second = await mount(person());
    await typeInto(field("名字"), "林照雪");
    await leave(field("名字"));
    expect(second.renames).toEqual([["林照", "林照雪"]]);
  });

  it("warns about a one-character name and a name another card has", async () => {
    await mount(person());
    await typeInto(field("名字"), "林");
    expect(container.textContent).toContain("名字只有一个字，正文里不会标出来（太容易认错）。");
    await typeInto(field("名字"), "阿砚");
    expect(container.textContent).toContain("「阿砚」也是「沈砚」的名字，正文里会分不清是谁。可以改个别名，或把其中一个删掉。");
  });

  it("refuses a one-character alias with its hint and takes a one-character exclusion word", async () => {
    const { changes, last } = await mount(person());
    const alias = field("加一个别名，按回车");
    await typeInto(alias, "照");
    await key(alias, "Enter");
    expect(container.textContent).toContain("别名至少两个字，一个字在正文里太容易认错");
    expect(changes).toHaveLength(0);
    await typeInto(alias, "阿照");
    await key(alias, "Enter");
    expect(last().aliases).toEqual(["阿照"]);

    const word = field("加一个词，按回车");
    await typeInto(word, "照");
    await key(word, "Enter");
    expect(last().excludes).toEqual(["照"]);
    await key(field("加一个词，按回车"), "Backspace");
    expect(last().excludes).toEqual([]);
  });
});

describe("field edits", () => {
  const removedAnswer = { fields: [entry("身份", "剑修")], removed: [{ id: 40, key: "门规", changes: 2, legacyName: false }], archived: 40 };

  it("removes an own line, shows it removed with its changes, and brings it back with 撤销", async () => {
    const sent: unknown[] = [];
    const { edited } = await mount(person({ fields: [entry("身份", "剑修"), entry("门规", "不得私斗")] }), {
      edit_card_field: ({ edit }) => {
        sent.push(edit);
        return sent.length === 1 ? removedAnswer : { fields: [entry("身份", "剑修"), entry("门规", "不得私斗")], removed: [], archived: null };
      },
    });
    await click(q("[aria-label='从这张卡删掉「门规」']"));
    expect(sent[0]).toEqual({ type: "remove", key: "门规", occurrence: 0 });
    expect(q(".lore-field-removed")?.textContent).toContain("已删掉「门规」和它的 2 次变化");
    expect(field("门规")).toBeNull();
    expect(edited[0]).toEqual(removedAnswer.fields);
    await click(button("撤销"));
    expect(sent[1]).toEqual({ type: "restore", id: 40 });
    expect(q(".lore-field-removed")).toBeNull();
    expect(field("门规").value).toBe("不得私斗");
  });

  it("asks for a new name first when the removed line's name was taken meanwhile", async () => {
    const sent: unknown[] = [];
    await mount(person({ fields: [entry("门规", "不得私斗")] }), {
      edit_card_field: ({ edit }) => {
        sent.push(edit);
        if (sent.length === 1) return { fields: [], removed: removedAnswer.removed, archived: 40 };
        // Another window wrote a line of that name in the meantime.
        if (sent.length === 2) return { fields: [entry("门规", "别处写的"), entry("门派", "")], removed: removedAnswer.removed, archived: null };
        return { fields: [entry("门规", "别处写的"), entry("门派", ""), entry("旧门规", "不得私斗")], removed: [], archived: null };
      },
      card_field_options: () => ({ suggestions: [], removed: removedAnswer.removed }),
    });
    await click(q("[aria-label='从这张卡删掉「门规」']"));
    await click(button("+ 加一行"));
    await typeInto(newName(), "门派");
    await key(newName(), "Enter");
    expect(sent[1]).toEqual({ type: "add", name: "门派", value: "" });
    await click(button("撤销"));
    expect(sent).toHaveLength(2);
    expect(container.textContent).toContain("原名字已被使用，请为找回的行起个新名字");
    await typeInto(newName(), "旧门规");
    await key(newName(), "Enter");
    expect(sent[2]).toEqual({ type: "restore", id: 40, name: "旧门规" });
    expect(field("旧门规").value).toBe("不得私斗");
    expect(q(".lore-field-removed")).toBeNull();
  });

  it("holds changes typed while a field edit runs and hands them on with the answer's fields", async () => {
    const answer = deferred<unknown>();
    const flush = vi.fn(async () => undefined);
    setFlush(flush);
    const { changes, last } = await mount(person({ fields: [entry("门规", "不得私斗")] }), { edit_card_field: () => answer.promise });
    await click(q("[aria-label='从这张卡删掉「门规」']"));
    expect(flush).toHaveBeenCalledTimes(1);
    await typeInto(field("备注"), "改动中写的");
    expect(changes).toHaveLength(0);
    await act(async () => {
      answer.resolve({ fields: [], removed: [], archived: 41 });
      await settle(20);
    });
    expect(changes).toHaveLength(1);
    expect(last()).toMatchObject({ notes: "改动中写的", fields: [] });
  });

  it("shows a failed edit in place and sends nothing while one runs", async () => {
    const { ipc } = await mount(person({ fields: [entry("门规", "不得私斗")] }), {
      edit_card_field: () => {
        throw "这行已经改动，请重新打开设定卡";
      },
    });
    await click(q("[aria-label='从这张卡删掉「门规」']"));
    expect(q("[data-field='门规'] .lore-field-error")?.textContent).toBe("这行已经改动，请重新打开设定卡");
    expect(ipc.commands().filter((c) => c === "edit_card_field")).toHaveLength(1);
  });

  it("adds a line on Enter and offers the names other cards use and the removed lines", async () => {
    const sent: unknown[] = [];
    await mount(person(), {
      card_field_options: () => ({ suggestions: ["门派", "兵器"], removed: [{ id: 9, key: "旧事", changes: 0, legacyName: true }] }),
      edit_card_field: ({ edit }) => {
        sent.push(edit);
        return { fields: [entry("门派", "青云")], removed: [], archived: null };
      },
    });
    await click(button("+ 加一行"));
    expect(container.textContent).toContain("只加在这张卡。");
    expect(container.textContent).toContain("别的人物写过");
    expect(button("找回「旧事」")).toBeTruthy();
    await typeInto(newName(), "身份");
    expect(container.textContent).toContain("「身份」上面已经有了。");
    await typeInto(newName(), "门派");
    await typeInto(field("内容"), "青云");
    await key(field("内容"), "Enter");
    expect(sent).toEqual([{ type: "add", name: "门派", value: "青云" }]);
    expect(field("门派").value).toBe("青云");
    expect(document.activeElement).toBe(field("门派"));
  });
});

describe("links", () => {
  it("adds a relation from the picker and clears the basis when the label changes", async () => {
    const { last } = await mount(
      person({
        links: [{ id: 5, field: "势力", targetId: 3, label: "外门弟子", relationBasis: "inferred", fromChapter: null, untilChapter: null, fromTitle: "" }],
      }),
    );
    await click(q("[aria-label='给「关系」添加']"));
    const picker = q("[role=dialog][aria-label='给「关系」添加']")!;
    expect([...picker.querySelectorAll("li button")].map((b) => b.firstChild?.textContent)).toEqual(["沈砚"]);
    await click(picker.querySelector("li button"));
    expect(last().links[1]).toEqual({ field: "关系", targetId: 2, label: "", fromChapter: null, untilChapter: null });
    await click(button("外门弟子"));
    await typeInto(field("说明"), "内门弟子");
    expect(last().links[0]).toEqual({ id: 5, field: "势力", targetId: 3, label: "内门弟子", fromChapter: null, untilChapter: null });
  });

  it("offers an end only where the draft allows it, and a new start for a row whose chapter is gone", async () => {
    const linkRow = (id: number, field: string, targetId: number) => ({ id, field, targetId, label: "", fromChapter: null, untilChapter: null, fromTitle: "" });
    const { last } = await mount(
      person({ fields: [entry("身份", "剑修", 99)], links: [linkRow(5, "势力", 3), linkRow(6, "关系", 2)] }),
      {},
      { screenplay: true },
    );
    await click(button("写说明"));
    expect(q("[data-link-field='势力'] select[aria-label='到']")).toBeNull();
    await click(button("未有依据"));
    const until = q<HTMLSelectElement>("[data-link-field='关系'] select[aria-label='到']")!;
    // Up to the last chapter with words.
    expect([...until.options].map((o) => o.textContent)).toEqual(["持续", "第1章", "第2章"]);

    expect(q("[data-field='身份']")?.textContent).toContain("起始集已删除，请重新指定");
    const start = q<HTMLSelectElement>("[data-field='身份'] select[aria-label='选择剧集']")!;
    await act(async () => {
      start.value = "12";
      start.dispatchEvent(new Event("change", { bubbles: true }));
      await settle(5);
    });
    expect(last().fields).toEqual([{ key: "身份", value: "剑修", fromChapter: 12, untilChapter: null }]);
    expect(q("[data-field='身份']")?.textContent).toContain("第2章起");
  });

  it("lists a non-person's old relations read-only, back-links no field takes up, and says when nothing can be picked", async () => {
    await mount({
      ...person({
        links: [{ id: 8, field: "关系", targetId: 2, label: "", fromChapter: null, untilChapter: null, fromTitle: "" }],
        backlinks: [{ sourceId: 2, sourceName: "沈砚", sourceType: "person", field: "关系", label: "旧居", fromTitle: "" }],
      }),
      type: "faction",
      biographyLayout: undefined,
    });
    const links = q("[aria-label='关系']")!;
    expect(links.textContent).toContain("原人物关系沈砚 · （未写关系）");
    expect(links.textContent).toContain("别处提到沈砚关系 · 旧居");
    await click(q("[aria-label='给「所在地」添加']"));
    expect(q("[data-link-field='所在地'] .lore-picker")?.textContent).toContain("还没有可选的地点");
  });

  it("shows what the other side records under the matching field", async () => {
    await mount(person({ backlinks: [{ sourceId: 3, sourceName: "青云宗", sourceType: "faction", field: "成员", label: "掌门弟子", fromTitle: "" }] }));
    const faction = q("[data-link-field='势力']")!;
    expect(faction.textContent).toContain("青云宗");
    expect(faction.textContent).toContain("对方记");
    expect(faction.querySelector("[title]")?.getAttribute("title")).toBe("记在「青云宗」的「成员」里，点名字可前往修改");
  });
});

describe("the parent and long lists", () => {
  it("offers parents of the card's type that are not below it, and reports the change to the page", async () => {
    const family = new Map(
      [
        summary(1, "place", "青云山"),
        { ...summary(2, "place", "后山"), parentId: 1 },
        { ...summary(3, "place", "藏经阁"), parentId: 2 },
        summary(4, "place", "山下镇"),
        summary(5, "person", "林照"),
      ].map((c) => [c.id, c]),
    );
    const { ipc } = await mount({ ...person(), type: "place", biographyLayout: undefined }, { set_entity_parent: () => null }, { cards: family });
    const parent = q<HTMLSelectElement>("select[aria-label='上级']")!;
    expect([...parent.options].map((o) => o.textContent)).toEqual(["（顶层）", "山下镇"]);
    const version = s().loreVersion;
    await act(async () => {
      parent.value = "4";
      parent.dispatchEvent(new Event("change", { bubbles: true }));
      await settle(20);
    });
    expect(ipc.calls.find((c) => c.cmd === "set_entity_parent")?.args).toMatchObject({ entityId: 1, parentId: 4 });
    expect(s().loreVersion).toBe(version + 1);
    expect(s().loreChange?.parentIds).toEqual([4]);
  });

  it("folds a list of five links to three until it is expanded", async () => {
    const backlinks = [10, 11, 12, 13, 14].map((id) => ({
      sourceId: id,
      sourceName: `人${id}`,
      sourceType: "person",
      field: "关系",
      label: "同门",
      fromTitle: "",
    }));
    await mount(person({ backlinks }));
    const relation = q("[data-link-field='关系']")!;
    expect(relation.querySelectorAll(".lore-link-theirs")).toHaveLength(3);
    await click(button("展开其余 2 条"));
    expect(relation.querySelectorAll(".lore-link-theirs")).toHaveLength(5);
  });
});

describe("the biography", () => {
  it("adds an item for the whole book against the layout it shows, and re-reads the layout after a refusal", async () => {
    const sent: unknown[] = [];
    const { ipc } = await mount(person(), {
      edit_biography_item: ({ expected, edit }) => {
        sent.push({ expected, edit });
        if (sent.length > 1) throw "全书小传条目已更新，请查看后再试";
        return { hidden: [], custom: [{ key: (edit as { key: string }).key, section: "external", label: "声音" }] };
      },
      get_biography_layout: () => ({ hidden: ["identity"], custom: [] }),
    });
    await click(q(".lore-bio-summary"));
    await click(button("增删条目"));
    await click(button("+ 声音"));
    expect(sent[0]).toMatchObject({ expected: { hidden: [], custom: [] }, edit: { type: "add", section: "external", label: "声音" } });
    expect((sent[0] as { edit: { key: string } }).edit.key).toMatch(/^custom:[0-9a-f-]{36}$/);
    expect(q(".lore-bio-notice")?.textContent).toBe("全书已添加「声音」");
    expect(field("声音")).toBeTruthy();

    // A label the section has is refused here, before anything is sent.
    const add = field("给「外在」加一条");
    await typeInto(add, "身份");
    await key(add, "Enter");
    expect(q(".lore-bio [role=alert]")?.textContent).toBe("这一段已经有「身份」了");
    expect(sent).toHaveLength(1);

    await click(q(".lore-bio-item:nth-of-type(2) button"));
    expect(q(".lore-bio [role=alert]")?.textContent).toBe("全书小传条目已更新，请查看后再试");
    expect(ipc.commands()).toContain("get_biography_layout");
    expect(field("身份", ".lore-bio")).toBeNull();
  });

  it("never offers to hide 姓名 and fills 人际关系 from the person's relations", async () => {
    const { last } = await mount(
      person({
        links: [{ id: 5, field: "关系", targetId: 2, label: "师兄", fromChapter: null, untilChapter: null, fromTitle: "" }],
        backlinks: [{ sourceId: 2, sourceName: "沈砚", sourceType: "person", field: "关系", label: "师妹", fromTitle: "" }],
      }),
    );
    await click(q(".lore-bio-summary"));
    await click(button("增删条目"));
    const nameRow = field("姓名").closest(".lore-bio-item")!;
    expect([...nameRow.querySelectorAll("button")].map((b) => b.textContent)).not.toContain("从全书删掉");
    await click(button("按关系生成"));
    expect(last().biography).toMatchObject({ relationships: "沈砚是林照的师兄\n林照是沈砚的师妹" });
    expect(field("人际关系").value).toBe("沈砚是林照的师兄\n林照是沈砚的师妹");
  });
});

function setFlush(flush: () => Promise<void>) {
  s().setFlushPending(flush);
}

describe("on the lore page", () => {
  const CARD_LIST = [...CARDS.values()];

  async function showPage(handlers: Record<string, Handler>) {
    const ipc = installFakeIpc({
      list_entities: () => CARD_LIST,
      mention_counts: () => ({}),
      list_custom_entity_types: () => [],
      list_volumes: () => VOLUMES,
      ...handlers,
    });
    const { LorePage } = await import("./LorePage");
    const page = { view: "lore", draftScope: 1 } as const;
    s().activateTab([{ id: "tab-1", history: { entries: [page], index: 0 } }], "tab-1");
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    await act(async () => {
      root!.render(<LorePage page={page} tabId="tab-1" />);
      await settle(30);
    });
    return ipc;
  }

  it("writes a value as soon as it is left, and guards the next save with the fields a field edit answered", async () => {
    const stored = [entry("身份", "剑修"), entry("门规", "不得私斗")];
    const ipc = await showPage({
      get_entity: () => person({ fields: stored }),
      save_entity: ({ entity }) => person({ fields: (entity as EntityInput).fields.map((f) => ({ ...f, fromTitle: "" })) }),
      edit_card_field: () => ({ fields: [entry("身份", "剑修")], removed: [], archived: 3 }),
    });
    const saves = () => ipc.calls.filter((c) => c.cmd === "save_entity").map((c) => c.args);
    await typeInto(field("身份"), "内门弟子");
    expect(saves()).toHaveLength(0);
    await leave(field("身份"));
    expect(saves()).toHaveLength(1);
    expect(saves()[0]).toMatchObject({
      entity: { fields: [{ key: "身份", value: "内门弟子" }, { key: "门规" }] },
      expectedFields: stored.map(({ fromTitle: _title, ...f }) => f),
    });

    await click(q("[aria-label='从这张卡删掉「门规」']"));
    await typeInto(field("身份"), "掌门");
    await leave(field("身份"));
    expect(saves()[1]).toMatchObject({
      entity: { fields: [{ key: "身份", value: "掌门", fromChapter: null, untilChapter: null }] },
      expectedFields: [{ key: "身份", value: "剑修", fromChapter: null, untilChapter: null }],
    });
  });
});
