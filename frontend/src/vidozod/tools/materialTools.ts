import { defineTool, requireFeature } from "./model";
import { objectSchema } from "./schema";
import type { ToolRisk } from "./types";

// The real-world material tools. Their feature is not part of this version:
// they hold their place in the registry and are never offered, and a call
// that reaches one all the same is refused with the version's text.

const MATERIAL_TOOLS_DECLARED: readonly [name: string, risk: ToolRisk, title: string, description: string][] = [
  ["framework_list", "read", "列出我的框架", "列出作者保存的事件框架。"],
  ["framework_read", "read", "读取一份事件骨架", "读取一份已查到的事件框架的骨架。"],
  ["framework_find", "nav", "打开找框架", "打开现实素材里找框架的页面。"],
  ["chronicle_lookup", "read", "查时空坐标", "按年代和地点查本机史料中的时空坐标。"],
  ["material_search", "read", "从本机史料查原文", "在本机史料中查找原文。"],
  ["material_read", "read", "读本机原文或收藏", "读取本机的一段原文或一条收藏。"],
  ["material_motifs", "read", "查现实素材的母题", "查现实素材中的母题。"],
  ["material_find_parallels", "nav", "打开现实素材", "打开现实素材，查找与当前情节相似的真实事件。"],
];

export const MATERIAL_TOOLS = MATERIAL_TOOLS_DECLARED.map(([name, risk, title, description]) =>
  defineTool({
    name,
    module: "material",
    feature: "materials",
    risk,
    title,
    description,
    inputSchema: objectSchema({}),
    run: async () => {
      requireFeature("materials");
      return { summary: title };
    },
  }),
);
