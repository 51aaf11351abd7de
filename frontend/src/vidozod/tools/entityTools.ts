import { api } from "../../bridge/api";
import { homeApi } from "../../bridge/wireHome";
import type { CardLinkEntry } from "../../bridge/wire";
import { targetChapterId } from "./chapterTools";
import { clip, defineTool, featureOn, pageItems, requireFeature } from "./model";
import { flagSchema, idSchema, objectSchema, offsetSchema, textSchema } from "./schema";
import { ENTITY_EDIT_TOOLS } from "./entityEditTools";
import { entityTypeLabel, loreChanged } from "./entityCards";

// Tools that find and read setting cards, and create one.

const KIND_HINT = "内置类型 person/place/item/ability/faction/rule/other，或已查得的自定义编号";
const CATEGORIES_SENT = 20;

const entityList = defineTool<{ kind?: string; query?: string; offset?: number }>({
  name: "entity_list",
  module: "entity",
  risk: "read",
  title: "读取设定列表",
  description: "按类型、名字或别名查找设定。查人物用 kind=person。返回编号、名称和自定义类型，支持翻页。",
  inputSchema: objectSchema({ kind: textSchema(48, KIND_HINT), query: textSchema(80), offset: offsetSchema() }),
  run: async (args, context) => {
    const [cards, custom] = await Promise.all([api.listEntities(context.bookPath), api.listCustomEntityTypes(context.bookPath)]);
    const query = args.query?.trim().toLowerCase() ?? "";
    const kept = cards.filter(
      (c) => (args.kind === undefined || c.type === args.kind) && (!query || [c.name, ...c.aliases].some((n) => n.toLowerCase().includes(query))),
    );
    const listed = kept.map((c) => ({
      id: c.id,
      name: clip(c.name, 70),
      type: c.type,
      parentId: c.parentId,
      aliases: c.aliases.slice(0, 3).map((a) => clip(a, 40)),
    }));
    const page = pageItems(listed, args.offset ?? 0);
    context.remember(
      "entity",
      page.items.map((c) => c.id),
    );
    const categories = custom.slice(0, CATEGORIES_SENT).map((t) => ({ id: t.id, name: clip(t.label, 30) }));
    return { summary: "找到 " + page.total + " 张设定卡", data: { ...page, custom: categories } };
  },
});

const RELATION_FIELDS = new Set(["关系", "角色关系"]);
const LINKS_SENT = 8;
const FIELDS_PER_PAGE = 20;

/** A link as the model sees it; a relation without a label says it has no grounds yet. */
function linkRecord(link: CardLinkEntry) {
  if (!RELATION_FIELDS.has(link.field)) return { targetId: link.targetId, field: link.field, label: clip(link.label, 60) };
  const label = link.label.trim();
  const base = { targetId: link.targetId, field: link.field, label: clip(label || "未有依据", 60) };
  return label ? { ...base, basis: link.relationBasis ?? null } : { ...base, status: "未有依据" };
}

const ENTITY_GET_DESCRIPTION = "查看指定设定的普通资料和关联。先查 entity_list。要读出场章和首次出现位置时开启 appearances。";
const entityGetSchema = objectSchema({ entityId: idSchema(), appearances: flagSchema(), offset: offsetSchema() }, "entityId");

const entityGet = defineTool<{ entityId: number; appearances?: boolean; offset?: number }>({
  name: "entity_get",
  module: "entity",
  risk: "read",
  title: "读取设定卡",
  description: ENTITY_GET_DESCRIPTION,
  inputSchema: entityGetSchema,
  advertise: () => {
    if (featureOn("appearance")) return { description: ENTITY_GET_DESCRIPTION, inputSchema: entityGetSchema };
    const { appearances: _, ...properties } = entityGetSchema.properties as Record<string, unknown>;
    return { description: "读取指定设定的普通资料和关联。先查 entity_list。", inputSchema: { ...entityGetSchema, properties } };
  },
  run: async (args, context) => {
    context.require("entity", [args.entityId]);
    const { bookPath } = context;
    const card = await api.getEntity(bookPath, args.entityId);
    const name = clip(card.name, 90);
    if (args.appearances) {
      requireFeature("appearance");
      const [all, counts] = await Promise.all([api.entityAppearances(bookPath, card.id, context.draftId ?? undefined), homeApi.mentionCounts(bookPath)]);
      const own = all.filter((a) => a.draftId === context.draftId).sort((a, b) => a.ordinal - b.ordinal);
      const first = own.length > 0 ? await api.firstMention(bookPath, card.id, [own[0].chapterId]) : null;
      const listed = own.map((a) => ({ chapterId: a.chapterId, ordinal: a.ordinal, title: clip(a.title, 60), count: a.count, start: a.start, end: a.end }));
      const page = pageItems(listed, args.offset ?? 0);
      context.remember(
        "chapter",
        page.items.map((a) => a.chapterId),
      );
      return { summary: "查到《" + name + "》的出场章节", data: { ...page, first: first ?? null, mentions: counts[String(card.id)] ?? 0 } };
    }
    const rows = await api.entityDraftFields(bookPath, card.id, context.draftId ?? 1);
    const fields = [...rows.latest, ...rows.changes].map((f) => ({ name: clip(f.key, 60), value: clip(f.value, 120), fromChapter: f.fromChapter }));
    const page = pageItems(fields, args.offset ?? 0, FIELDS_PER_PAGE);
    const links = card.links.slice(0, LINKS_SENT).map(linkRecord);
    context.remember(
      "entity",
      links.map((l) => l.targetId),
    );
    return { summary: "读取设定「" + name + "」", data: { id: card.id, name, type: card.type, fields: page, links } };
  },
});

const entityMentions = defineTool<{ chapterId?: number; kind?: string; offset?: number }>({
  name: "entity_mentions",
  module: "entity",
  risk: "read",
  title: "查找章节出场设定",
  description: "查找当前章或指定章提及了哪些人物、地点等设定。返回设定编号和次数，正文留在本机。",
  inputSchema: objectSchema({ chapterId: idSchema(), kind: textSchema(48), offset: offsetSchema() }),
  run: async (args, context) => {
    const id = targetChapterId(args.chapterId, context);
    await context.flush();
    const { bookPath } = context;
    // The chapter's text only goes to the local mention finder, never to the model.
    const chapter = await api.getChapter(bookPath, id);
    const [hits, cards] = await Promise.all([homeApi.findMentions(bookPath, chapter.content), api.listEntities(bookPath)]);
    const counts = new Map<number, number>();
    for (const hit of hits) counts.set(hit.entityId, (counts.get(hit.entityId) ?? 0) + 1);
    const found = cards
      .filter((c) => counts.has(c.id) && (args.kind === undefined || c.type === args.kind))
      .map((c) => ({ id: c.id, name: clip(c.name, 70), type: c.type, count: counts.get(c.id) ?? 0 }));
    const page = pageItems(found, args.offset ?? 0);
    context.remember(
      "entity",
      page.items.map((c) => c.id),
    );
    return { summary: "读到 " + page.total + " 个出场设定", data: page };
  },
});

const entityCreate = defineTool<{ kind: string; name: string }>({
  name: "entity_create",
  module: "entity",
  risk: "write",
  title: "新建设定",
  description: "按名字新建一张空白设定卡。新建人物用 person；其他内置类型须用对应编号，自定义类型先查 entity_list。",
  inputSchema: objectSchema({ kind: textSchema(48, "person/place/item/ability/faction/rule/other 或自定义类型编号"), name: textSchema(100) }, "kind", "name"),
  prepare: async (args, context) => {
    const { bookPath } = context;
    const label = await entityTypeLabel(bookPath, args.kind);
    return {
      summary: "新建" + label + "「" + args.name + "」",
      run: async () => {
        const created = await api.createEntity(bookPath, args.kind, args.name);
        context.remember("entity", [created.id]);
        loreChanged(bookPath);
        return {
          summary: "已新建" + label + "「" + created.name + "」",
          data: { id: created.id, name: created.name },
          undo: async () => {
            await api.deleteEntity(bookPath, created.id, created);
            loreChanged(bookPath);
          },
        };
      },
    };
  },
});

export const ENTITY_TOOLS = [entityList, entityGet, entityMentions, entityCreate, ...ENTITY_EDIT_TOOLS];
