import { api } from "../../bridge/api";
import type { CardFieldEdit, EntityCard, EntityField } from "../../bridge/wire";
import { linkFields, plainFields } from "../../pages/lore/cardFields";
import { clip, defineTool, fail } from "./model";
import { arraySchema, enumSchema, idSchema, objectSchema, textSchema } from "./schema";
import { cardInput, loreChanged, saveCard } from "./entityCards";
import { BIOGRAPHY_TOOL } from "./entityBiography";
import type { ToolContext } from "./types";

// The extra card tools: changing a card's name, notes, aliases or one plain
// field, and its own extra field rows.

interface UpdateArgs {
  entityId: number;
  name?: string;
  notes?: string;
  fieldName?: string;
  fieldValue?: string;
  aliases?: string[];
}

/** The card's fields with one plain, undated field set, or the refusal why it cannot be set here. */
function withPlainField(card: EntityCard, fields: EntityField[], name: string, value: string): EntityField[] {
  if (linkFields(card.type).some((d) => d.key === name) || card.links.some((l) => l.field === name)) fail("这项资料关联了其他设定，请在设定卡编辑");
  const rows = fields.filter((f) => f.key === name);
  if (rows.length === 0 && !plainFields(card.type).some((d) => d.key === name)) fail("请用 entity_card_field_edit 在这张卡的其他资料中加一行");
  if (rows.length > 1 || (rows.length === 1 && (rows[0].fromChapter !== null || rows[0].untilChapter !== null)))
    fail("这项资料随章节变化，请在设定卡选择要修改的章");
  if (rows.length === 0) return [...fields, { key: name, value, fromChapter: null, untilChapter: null }];
  return fields.map((f) => (f.key === name ? { ...f, value } : f));
}

function updateDetails(args: UpdateArgs, fieldName: string | null): string[] {
  const details: string[] = [];
  if (args.name !== undefined) details.push("名称改为「" + args.name + "」");
  if (args.notes !== undefined) details.push("备注改为「" + clip(args.notes, 160) + "」");
  if (args.aliases !== undefined) details.push("别名改为「" + args.aliases.join("、") + "」");
  if (fieldName !== null) details.push(fieldName + "改为「" + clip(args.fieldValue ?? "", 160) + "」");
  return details;
}

const entityUpdate = defineTool<UpdateArgs>({
  name: "entity_update",
  module: "entity",
  risk: "write",
  extra: true,
  title: "修改设定卡",
  description: "修改已查得的设定卡名称、备注、别名或一项普通资料。用 fieldName 与 fieldValue 指定资料名和值。改名只改卡片。aliases 是改好的完整名单。",
  inputSchema: objectSchema(
    {
      entityId: idSchema(),
      name: textSchema(100),
      notes: { type: "string", maxLength: 1600 },
      fieldName: textSchema(80),
      fieldValue: textSchema(1200),
      aliases: arraySchema({ type: "string", maxLength: 80 }, 12, 0),
    },
    "entityId",
  ),
  prepare: async (args, context) => {
    context.require("entity", [args.entityId]);
    if ((args.fieldName === undefined) !== (args.fieldValue === undefined)) fail("请同时给出资料名和内容");
    if (args.name === undefined && args.notes === undefined && args.aliases === undefined && args.fieldName === undefined) fail("请说明要修改哪项资料");
    const { bookPath } = context;
    const card = await api.getEntity(bookPath, args.entityId);
    const draftId = context.draftId === 1 ? 1 : undefined;
    const read = cardInput(card);
    const fieldName = args.fieldName?.trim() ?? null;
    const fields = fieldName === null ? read.fields : withPlainField(card, read.fields, fieldName, args.fieldValue ?? "");
    const next = { ...read, fields, name: args.name ?? read.name, notes: args.notes ?? read.notes, aliases: args.aliases ?? read.aliases };
    return {
      summary: "修改设定「" + card.name + "」",
      details: updateDetails(args, fieldName),
      run: async () => {
        const saved = await saveCard(bookPath, card, next, draftId);
        loreChanged(bookPath);
        return {
          summary: "已修改设定「" + saved.name + "」",
          undo: async () => {
            await saveCard(bookPath, saved, read, draftId);
            loreChanged(bookPath);
          },
        };
      },
    };
  },
});

const entityCardFieldNames = defineTool<{ entityId: number }>({
  name: "entity_card_field_names",
  module: "entity",
  risk: "read",
  extra: true,
  title: "查这张卡可添加或找回的资料",
  description: "查看其他同类卡常用的自定义资料名，以及当前卡删掉的资料名和编号。",
  inputSchema: objectSchema({ entityId: idSchema() }, "entityId"),
  run: async (args, context) => {
    context.require("entity", [args.entityId]);
    await context.flush();
    const options = await api.cardFieldOptions(context.bookPath, args.entityId);
    return { summary: "已读取这张卡的资料名称", data: options };
  },
});

type FieldAction = "add" | "rename" | "remove" | "restore";

interface FieldEditArgs {
  entityId: number;
  action: FieldAction;
  name?: string;
  newName?: string;
  value?: string;
  removedId?: number;
}

const FIELD_VERBS: Record<FieldAction, string> = { add: "添加", rename: "改名", remove: "删掉", restore: "找回" };

/** The edit and the edit that reverses it; a removal's reverse is settled once the archived row is known. */
async function fieldEdit(args: FieldEditArgs, context: ToolContext, name: string, newName: string): Promise<{ edit: CardFieldEdit; reverse: CardFieldEdit }> {
  if (args.action === "restore") {
    const options = await api.cardFieldOptions(context.bookPath, args.entityId);
    const row = options.removed.find((r) => r.id === args.removedId);
    if (!row) fail("请先查到要找回的资料编号");
    const edit: CardFieldEdit = newName ? { type: "restore", id: row.id, name: newName } : { type: "restore", id: row.id };
    return { edit, reverse: { type: "remove", key: newName || row.key, occurrence: 0 } };
  }
  if (!name) fail("请指定资料名");
  if (args.action === "add") return { edit: { type: "add", name, value: args.value ?? "" }, reverse: { type: "remove", key: name, occurrence: 0 } };
  if (args.action === "rename") {
    if (!newName) fail("请指定新名字");
    return { edit: { type: "rename", key: name, occurrence: 0, name: newName }, reverse: { type: "rename", key: newName, occurrence: 0, name } };
  }
  // Without an archived row the removed line is added back with the value it had.
  const card = await api.getEntity(context.bookPath, args.entityId);
  const value = card.fields.find((f) => f.key === name)?.value ?? "";
  return { edit: { type: "remove", key: name, occurrence: 0 }, reverse: { type: "add", name, value } };
}

const entityCardFieldEdit = defineTool<FieldEditArgs>({
  name: "entity_card_field_edit",
  module: "entity",
  risk: "write",
  extra: true,
  title: "调整本卡的自定义资料",
  description: "只按作者指定添加、改名、删掉或找回这张卡的自定义资料行，保留整行的章节历史。找回前先查已删编号。",
  inputSchema: objectSchema(
    {
      entityId: idSchema(),
      action: enumSchema(["add", "rename", "remove", "restore"]),
      name: textSchema(20),
      newName: textSchema(20),
      value: textSchema(1200),
      removedId: idSchema(),
    },
    "entityId",
    "action",
  ),
  prepare: async (args, context) => {
    context.require("entity", [args.entityId]);
    const name = args.name?.trim() ?? "";
    const newName = args.newName?.trim() ?? "";
    const { edit, reverse } = await fieldEdit(args, context, name, newName);
    const { bookPath } = context;
    const summary = FIELD_VERBS[edit.type] + "这张卡的资料" + (name ? "「" + name + "」" : "");
    return {
      summary,
      run: async () => {
        const answer = await api.editCardField(bookPath, args.entityId, edit);
        const undoEdit: CardFieldEdit = answer.archived !== null ? { type: "restore", id: answer.archived } : reverse;
        loreChanged(bookPath);
        return {
          summary,
          undo: async () => {
            await api.editCardField(bookPath, args.entityId, undoEdit);
            loreChanged(bookPath);
          },
        };
      },
    };
  },
});

export const ENTITY_EDIT_TOOLS = [entityUpdate, entityCardFieldNames, entityCardFieldEdit, BIOGRAPHY_TOOL];
