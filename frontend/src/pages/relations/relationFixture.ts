import type { RelationChapter } from "../../bridge/wireRelations";

/** A written, scanned chapter of the relations read. */
export const chapter = (id: number, ordinal: number, over: Partial<RelationChapter> = {}): RelationChapter => ({
  id,
  title: `第${ordinal}章`,
  volumeTitle: null,
  arcId: null,
  arcTitle: null,
  ordinal,
  hasContent: true,
  status: "ready",
  ruleUpdate: false,
  contextUpdate: false,
  ignored: false,
  ...over,
});

/** A "关系" card link held by `entityId`, towards card 2. */
export const link = (label: string, fromChapter: number | null, untilChapter: number | null = null, entityId = 1) => ({
  id: 1,
  entityId,
  field: "关系",
  targetId: 2,
  label,
  sort: 0,
  fromChapter,
  untilChapter,
  moved: false,
  affinity: null,
  replacesChapter: null,
  fromDirad: null,
});
