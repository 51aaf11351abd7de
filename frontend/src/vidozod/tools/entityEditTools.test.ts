import { describe, expect, it } from "vitest";
import type { BiographyLayout, EntityCard } from "../../bridge/wire";
import { card } from "../../test/entityFixture";
import { installFakeIpc, type Handler } from "../../test/fakeIpc";
import { openFixtureBook, s } from "../../test/storeFixture";
import { callTool, scriptedContext, toolNamed } from "../../test/toolContext";
import { ENTITY_TOOLS } from "./entityTools";

const tool = (name: string) => toolNamed(ENTITY_TOOLS, name);
const bookPath = "/books/长河.dirad";

function setUp(read: EntityCard, handlers: Record<string, Handler> = {}) {
  const ipc = installFakeIpc({ get_entity: () => read, ...handlers });
  openFixtureBook();
  const context = scriptedContext();
  context.remember("entity", [read.id]);
  return { ipc, context };
}

async function prepare(name: string, args: object, context: ReturnType<typeof scriptedContext>) {
  const parsed = tool(name).parse(JSON.stringify(args));
  if (!parsed.ok) throw new Error(parsed.error);
  return parsed.action.prepare(context);
}

const calls = (ipc: ReturnType<typeof installFakeIpc>, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe("entity_update", () => {
  it("saves the card from what prepare read and undoes from the stored card", async () => {
    const read = card();
    const saved = card({ name: "林昭", aliases: [], fields: [{ key: "身份", value: "剑客", fromChapter: null, untilChapter: null, fromTitle: "" }] });
    const { ipc, context } = setUp(read, { save_entity: () => saved });
    const prepared = await prepare("entity_update", { entityId: 1, name: "林昭", aliases: [], fieldName: " 身份 ", fieldValue: "剑客" }, context);
    expect(prepared.summary).toBe("修改设定「林照」");
    expect(prepared.details).toEqual(["名称改为「林昭」", "别名改为「」", "身份改为「剑客」"]);
    expect(ipc.commands()).not.toContain("save_entity");
    const version = s().loreVersion;
    const outcome = await prepared.run();
    expect(outcome.summary).toBe("已修改设定「林昭」");
    await outcome.undo!();
    const [forward, back] = calls(ipc, "save_entity");
    expect(forward).toMatchObject({
      bookPath,
      entityId: 1,
      draftId: 1,
      expected: read,
      expectedFields: [{ key: "身份", value: "书生", fromChapter: null, untilChapter: null }],
    });
    expect(forward.entity).toMatchObject({
      name: "林昭",
      notes: "少年",
      aliases: [],
      fields: [{ key: "身份", value: "剑客", fromChapter: null, untilChapter: null }],
    });
    expect(back).toMatchObject({ expected: saved, expectedFields: [{ key: "身份", value: "剑客" }] });
    expect(back.entity).toMatchObject({ name: "林照", aliases: ["阿照"], fields: [{ key: "身份", value: "书生" }] });
    expect(s().loreVersion).toBe(version + 2);
  });

  it("adds an undated plain field the card lacks and sends no draft outside draft 1", async () => {
    const { ipc, context } = setUp(card({ fields: [] }), { save_entity: () => card() });
    s().setDraftState({ drafts: s().drafts, currentDraftId: 2 });
    const prepared = await prepare("entity_update", { entityId: 1, fieldName: "身份", fieldValue: "书生" }, { ...context, draftId: 2 });
    await prepared.run();
    const [forward] = calls(ipc, "save_entity");
    expect(forward.entity).toMatchObject({ fields: [{ key: "身份", value: "书生", fromChapter: null, untilChapter: null }] });
    expect(forward).not.toHaveProperty("draftId");
  });

  const dated = [
    { key: "年龄", value: "十六", fromChapter: 3, untilChapter: null, fromTitle: "" },
    { key: "性格", value: "急", fromChapter: null, untilChapter: null, fromTitle: "" },
    { key: "性格", value: "稳", fromChapter: 9, untilChapter: null, fromTitle: "" },
  ];
  const link = { field: "关系", targetId: 3, label: "师父", fromChapter: null, untilChapter: null, fromTitle: "" };

  it.each([
    [{ fieldName: "势力", fieldValue: "青门" }, "这项资料关联了其他设定，请在设定卡编辑"],
    [{ fieldName: "关系", fieldValue: "师父" }, "这项资料关联了其他设定，请在设定卡编辑"],
    [{ fieldName: "口头禅", fieldValue: "罢了" }, "请用 entity_card_field_edit 在这张卡的其他资料中加一行"],
    [{ fieldName: "年龄", fieldValue: "十七" }, "这项资料随章节变化，请在设定卡选择要修改的章"],
    [{ fieldName: "性格", fieldValue: "冷" }, "这项资料随章节变化，请在设定卡选择要修改的章"],
    [{ fieldName: "身份" }, "请同时给出资料名和内容"],
    [{}, "请说明要修改哪项资料"],
  ])("refuses %j before anything is written", async (args, text) => {
    const { ipc, context } = setUp(card({ fields: dated, links: [link] }));
    await expect(prepare("entity_update", { entityId: 1, ...args }, context)).rejects.toThrow(text);
    expect(ipc.commands()).not.toContain("save_entity");
  });

  it("shows the command's refusal of a card that changed meanwhile", async () => {
    const { context } = setUp(card(), {
      save_entity: () => {
        throw "设定卡已被修改，请刷新后再试";
      },
    });
    const prepared = await prepare("entity_update", { entityId: 1, notes: "" }, context);
    expect(prepared.details).toEqual(["备注改为「」"]);
    await expect(prepared.run()).rejects.toBe("设定卡已被修改，请刷新后再试");
  });
});

describe("entity_card_field_names", () => {
  it("answers the field options whole", async () => {
    const options = { suggestions: ["口头禅"], removed: [{ id: 4, key: "绰号", changes: 0, legacyName: false }] };
    const { context } = setUp(card(), { card_field_options: () => options });
    const { outcome } = await callTool(tool("entity_card_field_names"), { entityId: 1 }, context);
    expect(outcome).toEqual({ summary: "已读取这张卡的资料名称", data: options });
    expect(context.flush).toHaveBeenCalled();
  });
});

describe("entity_card_field_edit", () => {
  const removed = [{ id: 4, key: "绰号", changes: 0, legacyName: false }];
  const read = card({ fields: [{ key: "口头禅", value: "罢了", fromChapter: null, untilChapter: null, fromTitle: "" }] });

  it.each([
    [
      { action: "add", name: " 口头禅 ", value: "罢了" },
      "添加这张卡的资料「口头禅」",
      { type: "add", name: "口头禅", value: "罢了" },
      { type: "remove", key: "口头禅", occurrence: 0 },
    ],
    [
      { action: "rename", name: "口头禅", newName: "惯用语" },
      "改名这张卡的资料「口头禅」",
      { type: "rename", key: "口头禅", occurrence: 0, name: "惯用语" },
      { type: "rename", key: "惯用语", occurrence: 0, name: "口头禅" },
    ],
    [{ action: "restore", removedId: 4 }, "找回这张卡的资料", { type: "restore", id: 4 }, { type: "remove", key: "绰号", occurrence: 0 }],
    [
      { action: "restore", removedId: 4, newName: "外号" },
      "找回这张卡的资料",
      { type: "restore", id: 4, name: "外号" },
      { type: "remove", key: "外号", occurrence: 0 },
    ],
    // Without an archived row, a removal is undone by adding the line back with the value prepare read.
    [
      { action: "remove", name: "口头禅" },
      "删掉这张卡的资料「口头禅」",
      { type: "remove", key: "口头禅", occurrence: 0 },
      { type: "add", name: "口头禅", value: "罢了" },
    ],
  ])("%j edits the line and undoes it", async (args, text, edit, reverse) => {
    const { ipc, context } = setUp(read, {
      card_field_options: () => ({ suggestions: [], removed }),
      edit_card_field: () => ({ fields: [], removed: [], archived: null }),
    });
    const prepared = await prepare("entity_card_field_edit", { entityId: 1, ...args }, context);
    expect(prepared.summary).toBe(text);
    expect(ipc.commands()).not.toContain("edit_card_field");
    const outcome = await prepared.run();
    await outcome.undo!();
    expect(calls(ipc, "edit_card_field").map((a) => a.edit)).toEqual([edit, reverse]);
  });

  it("undoes a removal by restoring the row it archived", async () => {
    const { ipc, context } = setUp(read, { edit_card_field: () => ({ fields: [], removed: [], archived: 12 }) });
    const version = s().loreVersion;
    const { outcome } = await callTool(tool("entity_card_field_edit"), { entityId: 1, action: "remove", name: "口头禅" }, context);
    await outcome.undo!();
    expect(calls(ipc, "edit_card_field").map((a) => a.edit)).toEqual([
      { type: "remove", key: "口头禅", occurrence: 0 },
      { type: "restore", id: 12 },
    ]);
    expect(s().loreVersion).toBe(version + 2);
  });

  it.each([
    [{ action: "restore", removedId: 5 }, "请先查到要找回的资料编号"],
    [{ action: "add" }, "请指定资料名"],
    [{ action: "rename", name: "口头禅" }, "请指定新名字"],
  ])("refuses %j", async (args, text) => {
    const { context } = setUp(read, { card_field_options: () => ({ suggestions: [], removed }) });
    await expect(prepare("entity_card_field_edit", { entityId: 1, ...args }, context)).rejects.toThrow(text);
  });
});

describe("entity_edit_biography_item", () => {
  const layout: BiographyLayout = {
    hidden: ["secret", "custom:a1"],
    custom: [
      { key: "custom:a1", section: "external", label: "声音" },
      { key: "custom:b2", section: "action", label: "计划" },
    ],
  };

  function biography(handlers: Record<string, Handler> = {}) {
    return setUp(card(), {
      get_biography_layout: () => layout,
      edit_biography_item: (args) => ({ ...layout, hidden: [...layout.hidden, "x"], seen: args.edit }),
      ...handlers,
    });
  }

  it.each([
    [
      { section: "external", action: "add", name: "声音" },
      "全书人物「外在」找回条目「声音」",
      { type: "restore", key: "custom:a1" },
      { type: "hide", key: "custom:a1" },
    ],
    [
      { section: "internal", action: "restore", name: "秘密" },
      "全书人物「内在」找回条目「秘密」",
      { type: "restore", key: "secret" },
      { type: "hide", key: "secret" },
    ],
    [
      { section: "internal", action: "hide", name: "恐惧" },
      "全书人物「内在」删掉条目「恐惧」",
      { type: "hide", key: "fear" },
      { type: "restore", key: "fear" },
    ],
    [
      { section: "action", action: "rename", name: "计划", newName: "谋划" },
      "全书人物「行动」改名条目「计划」为「谋划」",
      { type: "rename", key: "custom:b2", label: "谋划" },
      { type: "rename", key: "custom:b2", label: "计划" },
    ],
  ])("%j edits against the read layout and undoes against the stored one", async (args, text, edit, reverse) => {
    const { ipc, context } = biography();
    const prepared = await prepare("entity_edit_biography_item", args, context);
    expect(prepared.summary).toBe(text);
    expect(ipc.commands()).not.toContain("edit_biography_item");
    const outcome = await prepared.run();
    await outcome.undo!();
    const [forward, back] = calls(ipc, "edit_biography_item");
    expect(forward).toMatchObject({ bookPath, expected: layout, edit });
    expect(back).toMatchObject({ expected: { hidden: [...layout.hidden, "x"], seen: edit }, edit: reverse });
  });

  it("adds a new item under a fresh key and hides it again on undo", async () => {
    const { ipc, context } = biography();
    const { summary, outcome } = await callTool(tool("entity_edit_biography_item"), { section: "change", action: "add", name: " 转折 " }, context);
    expect(summary).toBe("全书人物「变化」添加条目「转折」");
    await outcome.undo!();
    const [forward, back] = calls(ipc, "edit_biography_item");
    const edit = forward.edit as { key: string };
    expect(edit).toMatchObject({ type: "add", section: "change", label: "转折" });
    expect(edit.key).toMatch(/^custom:[0-9a-f-]{36}$/);
    expect(back.edit).toEqual({ type: "hide", key: edit.key });
  });

  it.each([
    [{ section: "internal", action: "hide", name: "秘密" }, "这一段找不到指定的条目"],
    [{ section: "action", action: "rename", name: "计划", newName: "   " }, "参数不合法：newName"],
    [{ section: "action", action: "rename", name: "计划" }, "请填写新的条目名"],
    [{ section: "external", action: "rename", name: "性格", newName: "脾气" }, "只有自定义条目可以改名"],
    [{ section: "external", action: "hide", name: "姓名" }, "姓名用于剧本标题，必须保留"],
    [{ section: "external", action: "add", name: "性格" }, "这一段已经有「性格」了"],
    [{ section: "action", action: "rename", name: "计划", newName: "目标" }, "这一段已经有「目标」了"],
  ])("refuses %j", async (args, text) => {
    const { ipc, context } = biography();
    await expect(prepare("entity_edit_biography_item", args, context)).rejects.toThrow(text);
    expect(ipc.commands()).not.toContain("edit_biography_item");
  });
});
