import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../../bridge/errors";
import { factsApi, type RelationTrack } from "../../../bridge/wireFacts";
import { directionApi, type ChapterPeople, type DirectionRelated, type WeaveAnchor, type WeaveDocument } from "../../../bridge/wireFrames";
import { isModuleOn, useAppStore } from "../../../store/appStore";
import { slotSource, targetLine, weaveLines, type ChapterSeat, type SlotSource, type WeaveLine } from "./directionModel";

const toast = (failure: unknown) => void useAppStore.getState().showToast(errorText(failure));

export interface DirectionModel {
  lines: WeaveLine[];
  target: WeaveLine | null;
  related: DirectionRelated | null;
  people: ChapterPeople | null;
  /** The relation tracks of the draft, for the pairs' current relations. */
  tracks: RelationTrack[] | null;
  /** The plot slots of the telling the chapter is placed on. */
  slots: SlotSource | null;
  pick: (occurrenceId: string) => void;
}

interface Tagged<T> {
  key: string;
  value: T;
}

/**
 * Loads what the direction bar shows for the open chapter: the weave and the
 * chapter's anchor (again when the window gets focus), the direction answer
 * (again whenever what it rests on changes) and, while the popover is open,
 * the facts of its people. Each answer counts only for the book and chapter it was asked for.
 */
export function useDirection(bookPath: string, chapterId: number | null, seat: ChapterSeat | null, textVersion: number, open: boolean): DirectionModel {
  const key = `${bookPath}\n${chapterId}`;
  const [doc, setDoc] = useState<Tagged<WeaveDocument | null> | null>(null);
  const [anchor, setAnchor] = useState<Tagged<WeaveAnchor | null> | null>(null);
  const [related, setRelated] = useState<Tagged<DirectionRelated> | null>(null);
  const [people, setPeople] = useState<Tagged<ChapterPeople> | null>(null);
  const [tracks, setTracks] = useState<Tagged<RelationTrack[]> | null>(null);
  const [picked, setPicked] = useState<Tagged<string> | null>(null);
  const [focus, setFocus] = useState(0);
  const current = useRef(key);
  current.current = key;
  const keep =
    <T>(set: (v: Tagged<T>) => void, asked: string) =>
    (value: T) => {
      if (current.current === asked) set({ key: asked, value });
    };

  useEffect(() => {
    const again = () => setFocus((n) => n + 1);
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, []);

  // A novel chapter's bar kept in a hidden tab reads nothing while a
  // screenplay draft is the current one: the book would refuse it.
  const novelCurrent = useAppStore((s) => s.drafts.find((d) => d.id === s.draftId)?.kind !== "script");

  // A read again on focus that fails keeps what the bar shows and says
  // nothing: its toast would hide what the page in front has to say.
  const loaded = useRef<string | null>(null);
  useEffect(() => {
    if (!bookPath || chapterId === null || !novelCurrent) return;
    const failed = loaded.current === key ? () => {} : toast;
    directionApi.weave(bookPath).then((value) => {
      if (current.current === key) loaded.current = key;
      keep(setDoc, key)(value);
    }, failed);
    directionApi.anchor(bookPath, chapterId).then(keep(setAnchor, key), failed);
  }, [bookPath, chapterId, key, focus, novelCurrent]);

  const shownDoc = doc?.key === key ? doc.value : null;
  const shownPick = picked?.key === key ? picked.value : null;
  const shownAnchor = anchor?.key === key ? anchor.value : null;
  const lines = useMemo(() => weaveLines(shownDoc, seat, shownAnchor, shownPick), [shownDoc, seat, shownAnchor, shownPick]);
  const slots = useMemo(() => slotSource(shownDoc, lines, shownPick, shownAnchor), [shownDoc, lines, shownPick, shownAnchor]);
  const target = targetLine(lines, shownPick);
  const occurrenceId = target?.occurrenceId ?? null;

  const dormantAfter = useAppStore((s) => (s.prefs as { dormantAfter?: number } | null)?.dormantAfter);
  const foreshadowVersion = useAppStore((s) => s.foreshadowVersion);
  const loreVersion = useAppStore((s) => s.loreVersion);
  useEffect(() => {
    if (!bookPath || chapterId === null || !novelCurrent) return;
    directionApi.related(bookPath, chapterId, occurrenceId).then(keep(setRelated, key), toast);
  }, [bookPath, chapterId, key, occurrenceId, shownDoc, dormantAfter, foreshadowVersion, loreVersion, textVersion, novelCurrent]);

  const shownRelated = related?.key === key ? related.value : null;
  // The ids are followed by their text, not by the identity of each answer.
  const castKey = (shownRelated?.cast ?? []).flatMap((c) => (c.entityId === null ? [] : [c.entityId])).join(",");
  const castIds = useMemo(() => (castKey ? castKey.split(",").map(Number) : []), [castKey]);
  useEffect(() => {
    if (!open || !bookPath || chapterId === null || !novelCurrent) return;
    directionApi.people(bookPath, chapterId, castIds).then(keep(setPeople, key), toast);
  }, [open, bookPath, chapterId, key, castIds, loreVersion, textVersion, novelCurrent]);

  // The tracks span the whole draft: read only while the popover shows planned
  // turns, and not again after every save of the text.
  const draftId = useAppStore((s) => s.draftId);
  const relationsOn = useAppStore((s) => isModuleOn(s.prefs, "relations"));
  const planned = relationsOn && (shownRelated?.plans.length ?? 0) > 0;
  useEffect(() => {
    if (!open || !planned || !bookPath || chapterId === null) return;
    factsApi.relations(bookPath, draftId).then((answer) => keep(setTracks, key)(answer.tracks), toast);
  }, [open, planned, bookPath, chapterId, draftId, key, loreVersion]);

  return {
    lines,
    target,
    related: shownRelated,
    people: people?.key === key ? people.value : null,
    tracks: tracks?.key === key ? tracks.value : null,
    slots,
    pick: (occurrenceId) => setPicked({ key, value: occurrenceId }),
  };
}
