import { describe, expect, it } from "vitest";
import type { Prefs } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { defineTool } from "./model";
import { advertised, MOST_OFFERED, offeredTools, pageModule, REGISTRY } from "./registry";
import { objectSchema } from "./schema";
import type { ToolFeature, ToolModule, VidozodTool } from "./types";

// The whole registry as the finished companion has it, by module, feature
// and the extra flag: enough to count what each step offers.
const FULL: [ToolModule, string[], ToolFeature?, string[]?][] = [
  ["app", ["app_where", "app_go", "app_help", "app_tour", "app_load_tools"]],
  ["book", ["book_info", "draft_list", "draft_switch"], undefined, ["draft_switch"]],
  ["chapter", ["chapter_list", "chapter_read", "text_search", "chapter_create", "chapter_rename"]],
  [
    "entity",
    [
      "entity_list",
      "entity_get",
      "entity_mentions",
      "entity_create",
      "entity_update",
      "entity_card_field_names",
      "entity_card_field_edit",
      "entity_edit_biography_item",
    ],
    undefined,
    ["entity_update", "entity_card_field_names", "entity_card_field_edit", "entity_edit_biography_item"],
  ],
  ["reading", ["arc_list"]],
  ["reading", ["overview_read"], "appearance"],
  ["reading", ["relation_read"], "relations"],
  ["reading", ["weave_read"], "storyWeave"],
  ["foreshadow", ["foreshadow_list", "foreshadow_set_due", "foreshadow_shift_due"], "foreshadow"],
  ["inspiration", ["inspiration_search", "inspiration_read", "inspiration_add", "inspiration_edit", "inspiration_delete", "inspiration_insert"], "inspiration"],
  ["settings", ["prefs_read", "prefs_set", "ai_status", "backup_status", "backup_now"], undefined, ["backup_now"]],
  ["meme", ["meme_search", "meme_read", "meme_find_in_selection", "meme_add", "meme_edit", "meme_star", "meme_hide"], "memes"],
  [
    "material",
    [
      "framework_list",
      "framework_read",
      "framework_find",
      "chronicle_lookup",
      "material_search",
      "material_read",
      "material_motifs",
      "material_find_parallels",
    ],
    "materials",
  ],
];

const full: VidozodTool[] = FULL.flatMap(([module, names, feature, extras = []]) =>
  names.map((name) =>
    defineTool({
      name,
      module,
      feature,
      extra: extras.includes(name),
      risk: "read",
      title: name,
      description: name,
      inputSchema: objectSchema({}),
      run: async () => ({ summary: name }),
    }),
  ),
);

const names = (tools: VidozodTool[]) => tools.map((t) => t.name);
const allOn = {} as Prefs;
const offer = (loaded: ToolModule[], page: string | null, prefs: Prefs | null = allOn) => offeredTools(new Set(loaded), page, prefs, full);

describe("the tools offered at a step", () => {
  it("holds 54 tools and offers 40 with every module on and nothing loaded", () => {
    expect(full.length).toBe(54);
    expect(offer([], "home").tools.length).toBe(40);
    expect(names(offer([], "home").tools)).not.toContain("draft_switch");
  });

  it.each([
    ["write", "chapter"],
    ["lore", "entity"],
    ["overview", "reading"],
    ["relations", "reading"],
    ["storyWeave", "reading"],
    ["tools", "foreshadow"],
    ["foreshadow", "foreshadow"],
    ["settings", "settings"],
    ["inspiration", "inspiration"],
    ["memes", "meme"],
    ["home", null],
    ["world", null],
    ["shortcuts", null],
  ])("the %s page brings in %s", (page, module) => {
    expect(pageModule(page)).toBe(module);
    expect(offer([], page).load).toBe(module);
  });

  it("offers the extra entity tools on the lore page and keeps them once the module is loaded", () => {
    const onLore = offer([], "lore");
    expect(names(onLore.tools)).toEqual(
      expect.arrayContaining(["entity_update", "entity_card_field_names", "entity_card_field_edit", "entity_edit_biography_item"]),
    );
    // The agent keeps what the page loaded; back on the home page they stay.
    const later = offer([onLore.load!], "home");
    expect(names(later.tools)).toContain("entity_update");
    // A reset conversation has no modules: gone again.
    expect(names(offer([], "home").tools)).not.toContain("entity_update");
  });

  it("offers no meme tool with the memes module off", () => {
    const prefs = { modules: { memes: false } } as Prefs;
    const offered = offer(["meme"], "memes", prefs);
    expect(names(offered.tools).filter((n) => n.startsWith("meme_"))).toEqual([]);
    expect(offered.tools.length).toBe(33);
  });

  it("never offers the materials tools, whatever the settings say", () => {
    const prefs = { modules: { materials: true } } as Prefs;
    expect(names(offer(["material"], "materials", prefs).tools).filter((n) => n.startsWith("material") || n.startsWith("framework"))).toEqual([]);
  });

  it("keeps the set at 40 by dropping from the end, sparing the loaded extra modules and the page's module", () => {
    const offered = offer(["book", "entity", "settings"], "write");
    expect(offered.tools.length).toBe(MOST_OFFERED);
    const kept = names(offered.tools);
    expect(kept).toEqual(expect.arrayContaining(["draft_switch", "entity_update", "entity_edit_biography_item", "backup_now", "chapter_rename"]));
    // 46 offered, six too many: the last six meme tools go, the first stays.
    expect(kept).toContain("meme_search");
    expect(kept.filter((n) => n.startsWith("meme_"))).toEqual(["meme_search"]);
    // Registry order is kept.
    expect(kept).toEqual(names(full).filter((n) => kept.includes(n)));
  });

  it("spares the meme tools when the memes page is open and drops earlier tools instead", () => {
    const kept = names(offer(["book", "entity", "settings"], "memes").tools);
    expect(kept.length).toBe(MOST_OFFERED);
    expect(kept.filter((n) => n.startsWith("meme_")).length).toBe(7);
    expect(kept).toContain("backup_now");
    expect(kept).not.toContain("inspiration_insert");
  });

  it("cuts even spared tools from the end when they alone are too many", () => {
    const kept = offeredTools(new Set(["book", "entity", "settings"]), "write", allOn, full, 10).tools;
    expect(kept.length).toBe(10);
    expect(names(kept).slice(0, 5)).toEqual(["app_where", "app_go", "app_help", "app_tour", "app_load_tools"]);
  });
});

describe("this version's registry", () => {
  it("holds every tool in order, with its module, feature, extra flag and risk", () => {
    const shape = (tools: readonly VidozodTool[]) => tools.map((t) => [t.name, t.module, t.feature, !!t.extra]);
    expect(shape(REGISTRY)).toEqual(shape(full));
    expect(REGISTRY).toHaveLength(54);
    const risky: Record<string, string[]> = {
      write: [
        "chapter_create",
        "chapter_rename",
        "entity_create",
        "entity_update",
        "entity_card_field_edit",
        "entity_edit_biography_item",
        "foreshadow_set_due",
        "foreshadow_shift_due",
        "inspiration_add",
        "inspiration_edit",
        "inspiration_delete",
        "prefs_set",
        "meme_add",
        "meme_edit",
        "meme_star",
        "meme_hide",
      ],
      confirm: ["inspiration_insert", "backup_now"],
      nav: ["app_go", "app_tour", "draft_switch", "framework_find", "material_find_parallels"],
    };
    for (const t of REGISTRY) expect([t.name, t.risk]).toEqual([t.name, Object.keys(risky).find((risk) => risky[risk].includes(t.name)) ?? "read"]);
    expect(new Set(REGISTRY.map((t) => t.name)).size).toBe(REGISTRY.length);
  });

  it("offers 40 tools with every module on and none loaded, and stays within 40 with every extra module loaded", () => {
    expect(offeredTools(new Set(), "home", allOn).tools).toHaveLength(40);
    const loaded = offeredTools(new Set(["book", "entity", "settings"]), "write", allOn).tools;
    expect(loaded).toHaveLength(40);
    expect(names(loaded)).toEqual(expect.arrayContaining(["draft_switch", "entity_update", "backup_now", "chapter_rename"]));
  });

  it("offers draft switching only once the book module is loaded", () => {
    expect(names(offeredTools(new Set(), "write", allOn).tools)).not.toContain("draft_switch");
    expect(names(offeredTools(new Set(["book"]), "write", allOn).tools)).toContain("draft_switch");
  });

  it("advertises only what can be used now", () => {
    useAppStore.setState({ prefs: { modules: { memes: false, foreshadow: false } } as Prefs, draftId: 1 });
    const byName = (name: string) => advertised(REGISTRY.find((t) => t.name === name)!);
    const load = byName("app_load_tools");
    expect(load.description).toBe("展开补充工具。book 可切稿，entity 可编辑设定，settings 可备份。");
    expect((load.inputSchema.properties as { module: { enum: string[] } }).module.enum).toEqual([
      "app",
      "book",
      "chapter",
      "entity",
      "reading",
      "inspiration",
      "settings",
    ]);
    const go = byName("app_go");
    expect(go.description).toBe(
      "打开功能页。定位对象前先查编号。可用入口为 home（首页）、write（写作）、lore（设定）、overview（人物出场）、relations（角色关系）、storyWeave（故事脉络）、world（世界观）、settings（设置）、shortcuts（快捷键）、inspiration（灵感库）。",
    );
    expect(Object.keys(go.inputSchema.properties as object)).toEqual(["view", "chapterId", "entityId", "clueId", "pairKey"]);
    const tour = byName("app_tour");
    expect((tour.inputSchema.properties as { tour: { enum: string[] } }).tour.enum).toEqual([
      "write",
      "lore",
      "overview",
      "relations",
      "story-weave",
      "vidozod",
    ]);
    // A tool without its own advert sends its declaration.
    expect(byName("book_info")).toEqual({
      name: "book_info",
      description: "查看作品名称、当前稿的章节数、累计与今日写作字数。",
      inputSchema: objectSchema({}),
    });
  });

  it("offers the scan page and its tour in the novel draft only", () => {
    const go = () => (advertised(REGISTRY[1]).inputSchema.properties as { view: { enum: string[] } }).view.enum;
    const tours = () => (advertised(REGISTRY[3]).inputSchema.properties as { tour: { enum: string[] } }).tour.enum;
    useAppStore.setState({ prefs: {} as Prefs, draftId: 1 });
    expect(go()).toContain("foreshadow");
    expect(go()).toContain("memes");
    expect(go()).not.toContain("materials");
    expect(tours()).toContain("foreshadow-scan");
    useAppStore.setState({ draftId: 2 });
    expect(go()).not.toContain("foreshadow");
    expect(go()).toContain("tools");
    expect(tours()).not.toContain("foreshadow-scan");
    expect(tours()).toContain("foreshadow-registry");
  });
});
