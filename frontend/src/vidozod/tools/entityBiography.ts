import { api } from "../../bridge/api";
import type { BiographyEdit, BiographyLayout, BiographySection } from "../../bridge/wire";
import { additionFor, checkBiographyEdit, hiddenItems, newItemKey, SECTIONS, visibleItems } from "../../pages/lore/cardBiography";
import { defineTool, fail } from "./model";
import { enumSchema, objectSchema, textSchema } from "./schema";
import { loreChanged } from "./entityCards";

// The book-wide biography items of person cards: adding, renaming, hiding
// and bringing one back.

type ItemAction = "add" | "rename" | "hide" | "restore";

interface BiographyArgs {
  section: BiographySection;
  action: ItemAction;
  name: string;
  newName?: string;
}

const VERBS: Record<BiographyEdit["type"], string> = { add: "添加", restore: "找回", hide: "删掉", rename: "改名" };

/** The edit and its reverse, checked against the layout as read. */
function itemEdit(layout: BiographyLayout, args: BiographyArgs): { edit: BiographyEdit; reverse: BiographyEdit } {
  const name = args.name.trim();
  if (args.action === "add") {
    const edit = additionFor(layout, args.section, name, newItemKey);
    return { edit, reverse: { type: "hide", key: edit.key } };
  }
  const pool = args.action === "restore" ? hiddenItems(layout) : visibleItems(layout);
  const item = pool.find((i) => i.section === args.section && i.label === name);
  if (!item) fail("这一段找不到指定的条目");
  const { key } = item;
  if (args.action === "rename") {
    const label = args.newName?.trim() ?? "";
    if (!label) fail("请填写新的条目名");
    return { edit: { type: "rename", key, label }, reverse: { type: "rename", key, label: item.label } };
  }
  if (args.action === "hide") return { edit: { type: "hide", key }, reverse: { type: "restore", key } };
  return { edit: { type: "restore", key }, reverse: { type: "hide", key } };
}

export const BIOGRAPHY_TOOL = defineTool<BiographyArgs>({
  name: "entity_edit_biography_item",
  module: "entity",
  risk: "write",
  extra: true,
  title: "调整全书小传条目",
  description: "按作者明确指定的分段和条目名添加、改名、删掉或找回。调整对全书生效，保留所有人物写过的内容。",
  inputSchema: objectSchema(
    {
      section: { ...enumSchema(["external", "internal", "action", "change"]), description: "依次为外在、内在、行动、变化" },
      action: enumSchema(["add", "rename", "hide", "restore"]),
      name: textSchema(12),
      newName: textSchema(12),
    },
    "section",
    "action",
    "name",
  ),
  prepare: async (args, context) => {
    const { bookPath } = context;
    const layout = await api.getBiographyLayout(bookPath);
    const { edit, reverse } = itemEdit(layout, args);
    const refused = checkBiographyEdit(layout, edit);
    if (refused !== null) fail(refused);
    const section = SECTIONS.find((s) => s.id === args.section)?.label ?? args.section;
    const renamed = edit.type === "rename" ? "为「" + edit.label + "」" : "";
    const summary = "全书人物「" + section + "」" + VERBS[edit.type] + "条目「" + args.name.trim() + "」" + renamed;
    return {
      summary,
      run: async () => {
        const stored = await api.editBiographyItem(bookPath, layout, edit);
        loreChanged(bookPath);
        return {
          summary,
          undo: async () => {
            await api.editBiographyItem(bookPath, stored, reverse);
            loreChanged(bookPath);
          },
        };
      },
    };
  },
});
