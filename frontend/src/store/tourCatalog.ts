import type { ModuleKey } from "../modules";

// Every page tour: its steps, the module it belongs to, and its version (a new version shows again).

/** What a step's condition may look at. */
export interface TourContext {
  aiOn: boolean;
  script: boolean;
  moduleOn: (module: ModuleKey) => boolean;
}

export interface TourStep {
  target: string;
  title: string;
  body: string;
  optional?: boolean;
  module?: ModuleKey;
  when?: (ctx: TourContext) => boolean;
  placement?: "left" | "right" | "top" | "bottom";
  frame?: boolean;
  scriptCopy?: { title: string; body: string };
}

export interface Tour {
  id: string;
  version: number;
  module?: ModuleKey;
  steps: TourStep[];
}

const ai = (ctx: TourContext) => ctx.aiOn;

export const TOURS: Tour[] = [
  {
    id: "welcome",
    version: 5,
    steps: [
      { target: "welcome.new", title: "开始一部新作品", body: "选写小说或剧本，填上名字后点“开始写”，再选文件保存位置。" },
      { target: "welcome.import", title: "导入旧稿", body: "把 Word、TXT 或 Markdown 文件拖进来，章节会自动分好，导入前可以先检查。" },
      { target: "welcome.recent", title: "最近作品", body: "点书名打开这部作品。要选其他文件，点“打开已有的书…”。", optional: true },
      {
        target: "welcome.inspiration",
        title: "查看灵感",
        body: "单击桌面的羽笔水晶球随手记，右键可看最近收录。没开书时也能从这里打开灵感库和灵感设置。",
        optional: true,
        module: "inspiration",
      },
    ],
  },
  {
    id: "import",
    version: 1,
    steps: [
      { target: "import.summary", title: "先看分章结果", body: "这里是自动分出来的章数和字数。导入前的调整不会改动原文件。" },
      { target: "import.issues", title: "检查可能分错的地方", body: "标出来的几处可能分错了，点“看下一处”逐个检查。", optional: true },
      { target: "import.encoding", title: "文字是乱码？", body: "换一种编码试试，一般选对就正常了。", optional: true },
      {
        target: "import.confirm",
        title: "导入，开始写",
        body: "有上一章时可以合并，也可以拆开、改名或设为不导入。调整都能撤回。检查好后点“导入，开始写”。",
      },
    ],
  },
  {
    id: "write",
    version: 27,
    steps: [
      {
        target: "write.chapter-list",
        title: "章节列表",
        body: "点章节名切换章节，右键可改名、移动或删除。",
        scriptCopy: { title: "剧集列表", body: "点集名切换剧集，右键可改名、移动或删除。" },
      },
      { target: "work.tabs", title: "同时打开多章或多张设定卡", body: "按住 Ctrl 点章节或设定，会在新标签里打开。", optional: true },
      { target: "write.editor", title: "直接写", body: "内容会自动保存。", scriptCopy: { title: "直接写", body: "按场写台词和动作，内容会自动保存。" } },
      { target: "write.foreshadow", title: "伏笔和揭示", body: "选中一段文字可以登记成伏笔或揭示。", optional: true, module: "foreshadow" },
      { target: "write.stages", title: "左侧章节结构", body: "左侧标出这一章的结构段落。", optional: true, module: "structure" },
      {
        target: "write.continue",
        title: "让 AI 续写",
        body: "点结构旁的 ✎ 或“＋ 加一个框架”，写下这段想写什么，调好续写长度后按“续写”（Ctrl+Enter）。右键结构也能续写或重写。",
        optional: true,
        module: "structure",
        when: ai,
      },
      { target: "write.arc", title: "篇章", body: "把连续的章节归到一个篇章里。" },
      {
        target: "write.status",
        title: "字数与显示设置",
        body: "这里看字数，调字号和版式。",
        scriptCopy: { title: "字数与时长", body: "这里看字数和估计时长。" },
      },
    ],
  },
  {
    id: "lore",
    version: 22,
    steps: [
      { target: "lore.search", title: "找设定", body: "输入名字或别名找设定卡。" },
      { target: "lore.card", title: "设定卡", body: "人物、地点、物品都写在卡里。", scriptCopy: { title: "设定卡", body: "角色和场景都写在卡里。" } },
      { target: "lore.links", title: "上下级与关联", body: "把设定挂到上级下面，或和别的设定关联起来。" },
      { target: "topbar.ai-start", title: "让 AI 整理设定", body: "让 AI 读正文，整理出设定卡。", optional: true, when: ai },
    ],
  },
  {
    id: "lore-review",
    version: 1,
    steps: [
      { target: "review.list", title: "AI 找到的设定", body: "逐条看 AI 找到的设定。" },
      { target: "review.groups", title: "资料变化与篇章调整", body: "这里列出设定的变化和篇章的调整。", optional: true },
      { target: "review.confirm", title: "加入设定库", body: "确认后加入设定库，可以撤销。" },
    ],
  },
  {
    id: "overview",
    version: 4,
    module: "appearance",
    steps: [
      {
        target: "overview.heat",
        title: "看分章出场和群像",
        body: "颜色深浅表示提及多少。点人名或格子看详情，点顶部章号看群像。双击格子或按住 Ctrl 单击可直达正文。",
        scriptCopy: { title: "看分集出场和群像", body: "点人名或格子看详情，点集号看群像。双击格子或按住 Ctrl 单击可直达剧本。" },
      },
      {
        target: "overview.timeline",
        title: "按百章查看",
        body: "点击百章段可查看单章格子，也可以输入章号定位。选中人物后，百章条高亮该人物出场的区间。",
        optional: true,
      },
      { target: "overview.arcs", title: "按篇章看", body: "篇章色带标出故事分段。点击色带可编辑篇章或分篇。", optional: true },
      {
        target: "overview.hide",
        title: "隐藏次要人物",
        body: "移到人名所在行，点击人名列末尾的隐藏按钮。可从提示条撤销，也可在「已隐藏」恢复。",
        optional: true,
      },
    ],
  },
  {
    id: "relations",
    version: 6,
    module: "relations",
    steps: [
      { target: "relations.graph", title: "先看人物和连线", body: "点人物看他的关系，点连线看两个人的转折。" },
      { target: "relations.axis", title: "看故事写到哪里", body: "拖动时间轴，看某一章时的关系。", optional: true },
      { target: "relations.focus", title: "找人物", body: "输入名字找到人物。", optional: true },
      { target: "relations.actions", title: "更多操作", body: "整理布局、导出和设置都在这里。" },
      { target: "relations.scan", title: "整理正文", body: "让 AI 从正文里找出关系。", optional: true, when: (c) => c.aiOn && !c.script },
    ],
  },
  {
    id: "relations-pair",
    version: 6,
    module: "relations",
    steps: [
      { target: "pair.timeline", title: "读两个人的转折", body: "按章节读两个人的关系变化。" },
      { target: "pair.evidence", title: "看正文原句", body: "每个转折都能看到正文原句。", optional: true },
      { target: "pair.plan", title: "添加或调整转折", body: "计划以后的转折，或调整已有的。", optional: true },
      { target: "pair.back", title: "回到全图", body: "回到全部人物的关系图。" },
    ],
  },
  {
    id: "story-weave",
    version: 15,
    module: "storyWeave",
    steps: [
      {
        target: "weave.reading",
        title: "两条时间线",
        body: "上面是故事发生的顺序，下面是讲述的顺序。",
        frame: true,
        scriptCopy: { title: "两条时间线", body: "上面是故事发生的顺序，下面是剧集的顺序。" },
      },
      { target: "weave.facts", title: "场景与节拍", body: "每个事件可以拆成场景和节拍。", frame: true },
      { target: "weave.reading", title: "选中、拖动和缩放", body: "拖动事件调整顺序，滚轮缩放。", frame: true },
      {
        target: "weave.import",
        title: "从正文篇章导入",
        body: "从已有的篇章生成事件。",
        // A screenplay's import button is hidden while AI is off.
        optional: true,
        frame: true,
        scriptCopy: { title: "补排讲述顺序", body: "把剧集排进讲述顺序。" },
      },
      { target: "weave.history", title: "撤销与重做", body: "每一步都能撤销和重做。", frame: true },
    ],
  },
  {
    id: "foreshadow-registry",
    version: 8,
    module: "foreshadow",
    steps: [
      { target: "registry.chapters", title: "章节表", body: "每章埋下和揭示了什么。", scriptCopy: { title: "分集表", body: "每集埋下和揭示了什么。" } },
      {
        target: "registry.mode",
        title: "已揭示与未揭示",
        body: "切换看已揭示或未揭示的伏笔。",
        scriptCopy: { title: "已揭示与未揭示", body: "切换看已揭示或未揭示的伏笔。" },
      },
      {
        target: "registry.list",
        title: "查看伏笔与揭示",
        body: "点一条伏笔看它的原文和揭示。",
        scriptCopy: { title: "查看伏笔与揭示", body: "点一条伏笔看它在剧本里的位置。" },
      },
      { target: "registry.source-status", title: "核对原文", body: "原文改过的伏笔会标出来。", optional: true },
      { target: "registry.scan", title: "AI 扫描", body: "让 AI 找出正文里的伏笔。", when: (c) => c.aiOn && !c.script },
    ],
  },
  {
    id: "foreshadow-scan",
    version: 2,
    module: "foreshadow",
    steps: [
      { target: "scan.range", title: "选范围", body: "选起始章和结束章。范围越小，扫描越快，费用也越低。" },
      { target: "scan.estimate", title: "先看费用", body: "鼠标停在 ✦ 看预计费用。点按钮开始扫描。" },
      { target: "scan.panel", title: "登记到伏笔列表", body: "在扫描结果里勾选并登记找到的伏笔，登记的条目会直接出现在下面的列表里。" },
    ],
  },
  {
    id: "vidozod",
    version: 2,
    steps: [
      {
        target: "vidozod.entry",
        title: "向vu下达任务",
        body: "直接说「列出所有人物」或「打开伏笔页」。修改完成后可以在操作卡撤销。一次改动超过 5 个对象时，vu会先请你确认。",
        placement: "left",
      },
    ],
  },
];

export function tourById(id: string): Tour | undefined {
  return TOURS.find((t) => t.id === id);
}
