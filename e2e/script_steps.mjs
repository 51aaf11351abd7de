// What the screenplay tests share: a three-chapter novel, the fake model's
// replies for converting one of its chapters, and a blank screenplay draft
// made current before the page opens.
import { commandOk, startWithBook } from "./app.mjs";

export const CHAPTERS = [
  { title: "第一章 上山", content: "林照上山。\n陆衡收徒。\n山门闭。" },
  { title: "第二章 练剑", content: "夜里练剑。\n剑光如雪。\n鸡鸣。" },
  { title: "第三章 下山", content: "师父失踪。\n林照下山。\n风起。" },
];

export const LINE = "林照踏上石阶，山风吹动衣角，远处钟声悠长，云雾漫过山门前的古松与石碑。";

/** A chat reply of `content` (text, or a value sent as JSON) that used 300 input and 80 output tokens. */
export const chat = (content, extra = {}) => ({
  route: "chat",
  ...extra,
  chat: {
    content: typeof content === "string" ? content : JSON.stringify(content),
    usage: { hit: 0, miss: 300, output: 80 },
  },
});

/** The architect's plan: one episode over the chapter's three paragraphs. */
export const plan = (chapterId) =>
  chat({
    logline: "少年拜师",
    skeleton: "处境→能力",
    episodes: [
      {
        from: { chapter: chapterId, para: 0 },
        to: { chapter: chapterId, para: 2 },
        event: "拜师",
        hook: "失踪",
        hookKind: "危机",
        scenes: [{ startPara: 0, endPara: 2, intExt: "外", location: "山门", timeOfDay: "晨", summary: "入门" }],
      },
    ],
  });

/** The episode: one scene of twenty action lines over the three paragraphs, each anchored to one. */
export const episode = (extra = {}) =>
  chat(
    {
      scenes: [
        {
          heading: { intExt: "外", location: "山门", timeOfDay: "晨" },
          cast: ["林照"],
          blocks: Array.from({ length: 20 }, (_, i) => ({ type: "action", text: LINE, sourcePara: i % 3 })),
        },
      ],
    },
    extra,
  );

/** Makes a blank screenplay draft "剧" and makes it current; answers its id. */
export async function screenplayDraft(host, bookPath) {
  const draft = await commandOk(host, "draft_create", { bookPath, activeDraftId: 1, title: "剧", blank: true, copyDirad: false });
  await commandOk(host, "draft_set_current", { bookPath, activeDraftId: 1, draftId: draft });
  return draft;
}

/** The app with the model server and `key`, on the three-chapter novel with its screenplay draft current; no page yet. */
export async function startOnScreenplay(key) {
  let draft;
  const started = await startWithBook({
    book: { chapters: CHAPTERS },
    server: { model: true },
    key,
    section: null,
    prepare: async ({ host, bookPath }) => {
      draft = await screenplayDraft(host, bookPath);
    },
  });
  return { ...started, draft };
}
