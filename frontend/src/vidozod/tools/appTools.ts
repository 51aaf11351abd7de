import { isModuleOn, type ModuleKey } from "../../modules";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import { TOURS, type TourContext } from "../../store/tourCatalog";
import { useTourStore } from "../../store/tours";
import { tourEnvironment } from "../../shell/TourLayer";
import { PAGE_FEATURE, PAGE_IDS, TOUR_FEATURE, TOUR_IDS, TOUR_PAGE, isNovelDraft, offeredPages, offeredTours, pageTarget, type PlaceIds } from "./appPages";
import { currentLocation } from "./location";
import { defineTool, fail, featureOn, pageLabel, requireFeature } from "./model";
import { enumSchema, flagSchema, idSchema, objectSchema, textSchema } from "./schema";
import { MODULE_FEATURE, TOOL_MODULES } from "./toolModules";
import type { KnownKind, ToolModule } from "./types";

// Tools about the application itself: where the author is, moving the window,
// the step-by-step help and tours, and loading further tool modules.

const SELECTION_SENT = 200;

const appWhere = defineTool<{ includeSelection?: boolean }>({
  name: "app_where",
  module: "app",
  risk: "read",
  title: "查看当前位置",
  description: "查看当前书名、稿件、空间和章节。作者明确要你读选区时才传 includeSelection。",
  inputSchema: objectSchema({ includeSelection: flagSchema() }),
  run: async (args, context) => {
    const location = await currentLocation(context.bookPath);
    if (location.chapter) context.remember("chapter", [location.chapter.id]);
    const selection = args.includeSelection === true ? context.selection : "";
    if (!selection) return { summary: "查看了当前位置", data: location };
    const sent = [...selection].slice(0, SELECTION_SENT).join("");
    const sentLength = [...sent].length;
    return {
      summary: "读取当前位置，发送了选区 " + sentLength + " 字",
      data: { ...location, selection: sent, selectionLength: [...selection].length },
    };
  },
});

const labelled = (ids: readonly string[]) => ids.map((id) => id + "（" + pageLabel(id) + "）").join("、");

const PLACE_KINDS: [keyof PlaceIds, KnownKind][] = [
  ["chapterId", "chapter"],
  ["entityId", "entity"],
  ["clueId", "clue"],
  ["pairKey", "pair"],
  ["memeId", "meme"],
];

function goSchema(views: readonly string[], withMeme: boolean) {
  return objectSchema(
    {
      view: enumSchema(views),
      chapterId: idSchema(),
      entityId: idSchema(),
      clueId: idSchema(),
      pairKey: textSchema(120),
      ...(withMeme ? { memeId: idSchema() } : {}),
    },
    "view",
  );
}

const appGo = defineTool<PlaceIds & { view: string }>({
  name: "app_go",
  module: "app",
  risk: "nav",
  title: "打开功能",
  description: "打开可用的功能页。定位章节、人物或伏笔前先查编号。",
  inputSchema: goSchema(PAGE_IDS, true),
  advertise: () => {
    const views = offeredPages();
    return {
      description: "打开功能页。定位对象前先查编号。可用入口为 " + labelled(views) + "。",
      inputSchema: goSchema(views, views.includes("memes")),
    };
  },
  run: async (args, context) => {
    requireFeature(PAGE_FEATURE[args.view]);
    for (const [key, kind] of PLACE_KINDS) {
      const id = args[key];
      if (id !== undefined) context.require(kind, [id]);
    }
    const view = args.view === "foreshadow" && args.clueId !== undefined ? "tools" : args.view;
    if (view === "foreshadow" && !isNovelDraft(context.draftId)) fail("AI 扫描可在小说稿使用");
    if (!(await openPage(pageTarget(view, args)))) fail("当前编辑内容还没保存，未能打开目标页");
    return { summary: "已打开" + pageLabel(view) };
  },
});

interface HelpItem {
  tour: string;
  title: string;
  body: string;
}

function helpItems(): HelpItem[] {
  const { prefs, draftId } = useAppStore.getState();
  const moduleOn = (module: ModuleKey) => isModuleOn(prefs, module);
  const context: TourContext = { script: !isNovelDraft(draftId), aiOn: prefs?.aiEnabled !== false, moduleOn };
  const items: HelpItem[] = TOURS.filter((tour) => !tour.module || moduleOn(tour.module)).flatMap((tour) =>
    tour.steps
      .filter((step) => (!step.module || moduleOn(step.module)) && (!step.when || step.when(context)))
      .map((step) => {
        const shown = context.script && step.scriptCopy ? step.scriptCopy : step;
        return { tour: tour.id, title: shown.title, body: shown.body };
      }),
  );
  items.push(
    moduleOn("memes")
      ? { tour: "memes", title: "梗词库与查梗", body: "在梗词库下载目录或自建词条。在正文选中文字后右键查梗。vu可使用 meme 工具按本书档位参考。" }
      : { tour: "memes", title: "梗词库与查梗", body: "梗词库已关闭。可在设置的功能模块中重新打开。" },
  );
  if (!moduleOn("inspiration")) items.push({ tour: "inspiration", title: "灵感库", body: "灵感已关闭。可在设置的功能模块中重新打开。" });
  return items;
}

const HELP_MOST = 6;

const appHelp = defineTool<{ keyword: string }>({
  name: "app_help",
  module: "app",
  risk: "read",
  title: "查找使用说明",
  description: "按关键词在砚川内的逐步教学里找操作方法，例如查怎么登记伏笔。",
  inputSchema: objectSchema({ keyword: textSchema(80) }, "keyword"),
  run: async (args) => {
    const words = args.keyword.trim().toLowerCase().split(/\s+/);
    const found = helpItems()
      .filter((item) => {
        const text = (item.title + item.body).toLowerCase();
        return words.every((word) => text.includes(word));
      })
      .slice(0, HELP_MOST);
    return { summary: "找到 " + found.length + " 条使用说明", data: found };
  },
});

const TOUR_DESCRIPTION = "开始可用功能的教学。可以先用 app_help 查找说明。";

const appTour = defineTool<{ tour: string }>({
  name: "app_tour",
  module: "app",
  risk: "nav",
  title: "开始教学",
  description: "打开指定功能的操作教学，边看边在软件里操作。可先用 app_help 查内容。",
  inputSchema: objectSchema({ tour: enumSchema(TOUR_IDS) }, "tour"),
  advertise: () => ({ description: TOUR_DESCRIPTION, inputSchema: objectSchema({ tour: enumSchema(offeredTours()) }, "tour") }),
  run: async (args) => {
    requireFeature(TOUR_FEATURE[args.tour]);
    const view = TOUR_PAGE[args.tour];
    if (view !== undefined && !(await openPage(pageTarget(view)))) fail("未能打开教学所在的页面");
    // The page just opened draws on the next frame; the tour looks for its targets then.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    useTourStore.getState().open(args.tour, tourEnvironment());
    return { summary: "已开始教学" };
  },
});

const LOAD_DESCRIPTION = "展开补充工具。book 可切稿，entity 可编辑设定，settings 可备份。";

const modulesOn = () => TOOL_MODULES.filter((module) => featureOn(MODULE_FEATURE[module]));

const appLoadTools = defineTool<{ module: ToolModule }>({
  name: "app_load_tools",
  module: "app",
  risk: "read",
  title: "查看其他工具",
  description: "展开补充工具并保持可用：book 可切稿、entity 可改设定卡、settings 可备份。核心查询无需先加载。",
  inputSchema: objectSchema({ module: enumSchema(TOOL_MODULES) }, "module"),
  advertise: () => ({ description: LOAD_DESCRIPTION, inputSchema: objectSchema({ module: enumSchema(modulesOn()) }, "module") }),
  run: async (args, context) => {
    requireFeature(MODULE_FEATURE[args.module]);
    context.loadTools(args.module);
    return { summary: "已加载该模块的工具" };
  },
});

export const APP_TOOLS = [appWhere, appGo, appHelp, appTour, appLoadTools];
