import { directionApi, frameNotesApi, type WeaveEvent } from "../../bridge/wireFrames";
import { storyWeaveApi } from "../../bridge/wireStoryWeave";
import { storyWeavePlanApi } from "../../bridge/wireStoryWeavePlan";
import { targetChapterId } from "./chapterTools";
import { clip, defineTool, featureOn, pageItems, requireFeature } from "./model";
import { codePoints, flagSchema, idSchema, objectSchema, offsetSchema, textSchema } from "./schema";
import type { ToolContext, ToolOutcome } from "./types";

// The story weave as the companion reads it: an event's saved plan draft,
// what the weave ties to one chapter, or the events, links and parts.

/** A scene also carries the states it opens and ends in. */
interface WeaveFact extends WeaveEvent {
  sceneOpening?: unknown;
  sceneEnding?: unknown;
}

interface BeatEnd {
  event: string;
  scene?: string | null;
}

interface WeaveText {
  facts?: WeaveFact[];
  beatLinks?: { from: BeatEnd; to: BeatEnd }[];
  parts?: { id: string; title: string; chapters: number | null; occurrences?: unknown[] }[];
}

const PLAN_SENT = 2600;
const EVENTS_PER_PAGE = 20;
const LINKS_SENT = 20;
const PARTS_SENT = 10;
const PEOPLE_SENT = 12;
const NOTES_SENT = 12;
const BEATS_SENT = 6;

/** A scene's opening or ending state, as text. */
const stateText = (state: unknown) => clip(typeof state === "string" ? state : state == null ? "" : JSON.stringify(state), 80);

function eventRecord(fact: WeaveFact) {
  const event = {
    id: fact.id,
    title: clip(fact.title, 60),
    summary: clip(fact.note ?? "", 100),
    parentId: fact.parentId ?? null,
    track: fact.track ?? null,
    start: fact.start ?? null,
    end: fact.end ?? null,
    startSecond: fact.startSecond ?? null,
    endSecond: fact.endSecond ?? null,
  };
  if (!fact.parentId) return event;
  const beats = fact.beats ?? [];
  return {
    ...event,
    opening: stateText(fact.sceneOpening),
    ending: stateText(fact.sceneEnding),
    beats: beats.slice(0, BEATS_SENT).map((b) => ({ id: b.id, text: clip(b.text, 80) })),
    beatCount: beats.length,
  };
}

async function planDraft(targetId: string, context: ToolContext): Promise<ToolOutcome> {
  context.require("event", [targetId]);
  const draft = await storyWeavePlanApi.storyWeavePlanRead(context.bookPath, targetId);
  const text = draft === null ? "" : JSON.stringify(draft);
  return {
    summary: draft === null ? "该事件没有已保存的编排草稿" : "读取了事件的编排草稿",
    data: { excerpt: clip(text, PLAN_SENT), truncated: codePoints(text) > PLAN_SENT },
  };
}

async function chapterWeave(chapterId: number | undefined, context: ToolContext): Promise<ToolOutcome> {
  const id = targetChapterId(chapterId, context);
  const { bookPath } = context;
  const read = await directionApi.anchor(bookPath, id);
  // The author's own anchor is not the weave's word on the chapter.
  const anchor = read && !read.author ? read : null;
  const withNotes = featureOn("structure");
  const [related, notes] = await Promise.all([
    directionApi.related(bookPath, id, anchor?.occurrenceId ?? null),
    withNotes ? frameNotesApi.read(bookPath, id) : Promise.resolve(null),
  ]);
  const data: Record<string, unknown> = { anchor, people: related.people.slice(0, PEOPLE_SENT) };
  if (notes !== null) data.frameNotes = notes.slice(0, NOTES_SENT).map((n) => ({ title: clip(n.title, 50), summary: clip(n.noteText, 100) }));
  return { summary: "查看了本章脉络和框架", data };
}

async function wholeWeave(offset: number, context: ToolContext): Promise<ToolOutcome> {
  const read = await storyWeaveApi.storyWeaveRead<WeaveText | null>(context.bookPath);
  const doc = read.document ?? {};
  const page = pageItems((doc.facts ?? []).map(eventRecord), offset, EVENTS_PER_PAGE);
  const ids = new Set(page.items.map((e) => e.id));
  context.remember("event", [...ids]);
  const touches = (end: BeatEnd) => ids.has(end.event) || (typeof end.scene === "string" && ids.has(end.scene));
  const links = (doc.beatLinks ?? []).filter((l) => touches(l.from) || touches(l.to)).slice(0, LINKS_SENT);
  const parts = (doc.parts ?? [])
    .slice(0, PARTS_SENT)
    .map((p) => ({ id: p.id, title: clip(p.title, 45), chapters: p.chapters, occurrences: p.occurrences?.length ?? 0 }));
  return { summary: "查看了故事脉络，含 " + page.total + " 个事件", data: { events: page, links, parts } };
}

export const WEAVE_TOOL = defineTool<{ chapterId?: number; currentChapter?: boolean; targetId?: string; offset?: number }>({
  name: "weave_read",
  module: "reading",
  feature: "storyWeave",
  risk: "read",
  title: "读取故事脉络",
  description:
    "读取事件、场景起止态、节拍、关联和讲述篇章。用 chapterId 或 currentChapter 查看本章对应的讲述、关联人物和框架便签。传已查得的 targetId 看编排草稿。",
  inputSchema: objectSchema({ chapterId: idSchema(), currentChapter: flagSchema(), targetId: textSchema(100), offset: offsetSchema() }),
  run: async (args, context) => {
    requireFeature("storyWeave");
    if (args.targetId !== undefined) return planDraft(args.targetId, context);
    if (args.chapterId !== undefined || args.currentChapter === true) return chapterWeave(args.chapterId, context);
    return wholeWeave(args.offset ?? 0, context);
  },
});
