import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { DirectionClue, DirectionRelated } from "../../../bridge/wireFrames";
import type { RegistryView } from "../../../bridge/wireForeshadow";
import type { RelationTrack } from "../../../bridge/wireFacts";
import { PASSAGE_MOVED, type LocateTarget } from "../foreshadow/locate";
import { isModuleOn, useAppStore } from "../../../store/appStore";
import { openPage } from "../../../store/navigation";
import { aiStatusOf, openAiReview } from "../../../shell/analysis/aiStatus";
import {
  castRows,
  chipText,
  dueText,
  ownMarks,
  currentRelation,
  planGroups,
  planText,
  recentChanges,
  type OwnMark,
  type PlanGroup,
  type ReminderPassages,
} from "./directionModel";
import type { FrameNotesStore } from "../frames/frameNotesStore";
import { useDirection, type DirectionModel } from "./useDirection";
import "./direction.css";

const REMINDERS_SHOWN = 3;
// Track colours borrow the arcs' palette.
const dotColor = (color: number) => ({ background: `var(--arc-${((color % 10) + 10) % 10})` });
const PEOPLE_SHOWN = 6;

export interface DirectionBarProps {
  bookPath: string;
  chapterId: number;
  /** The chapter's 1-based place in its draft; null when it is not in the list. */
  ordinal: number | null;
  /** The top-level arc of each chapter of the draft, in reading order. */
  topArcs: (number | null)[];
  /** Ids of the draft's chapters in reading order, to name a reveal's chapter. */
  chapterOrder: number[];
  textVersion: number;
  /** The chapter's own foreshadow registry, when the page holds it. */
  registry: RegistryView | null;
  locate: (target: LocateTarget) => void;
  /** Takes the plot slots the chapter still has to write, as planned frames. */
  frameNotes?: FrameNotesStore;
}

/** "本章计划" above the chapter, and the popover of what the chapter should move forward. */
export function DirectionBar({ bookPath, chapterId, ordinal, topArcs, chapterOrder, textVersion, registry, locate, frameNotes }: DirectionBarProps) {
  const [open, setOpen] = useState(false);
  const seat = useMemo(() => (ordinal === null ? null : { topArcs, index: ordinal - 1 }), [topArcs, ordinal]);
  const model = useDirection(bookPath, chapterId, seat, textVersion, open);
  const weaveOn = useAppStore((s) => isModuleOn(s.prefs, "storyWeave"));
  const foreshadowOn = useAppStore((s) => isModuleOn(s.prefs, "foreshadow"));
  const slots = weaveOn ? model.slots : null;
  useEffect(() => frameNotes?.setSlots(slots), [frameNotes, slots]);
  const chip = useRef<HTMLButtonElement>(null);
  const clues = foreshadowOn ? (model.related?.clues ?? []) : [];
  const text = chipText(model.target, weaveOn, clues);
  const reminders = clues.length + (foreshadowOn ? (model.related?.extraClueIds.length ?? 0) : 0);
  if (!weaveOn && reminders === 0) return null;
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) chip.current?.focus();
  };
  return (
    <div className="direction-row">
      <span className="direction-bar">
        <button ref={chip} type="button" className="direction-chip" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {weaveOn && model.target && <span className="direction-dot" style={dotColor(model.target.color)} aria-hidden="true" />}
          <span className="direction-chip-label">{text.label}</span>
          {text.pressing > 0 && <span className="direction-chip-due">{`伏笔 ${text.pressing}`}</span>}
        </button>
        {open && (
          <DirectionPopover chip={chip} onClose={close}>
            {weaveOn && <WeaveSection model={model} />}
            {foreshadowOn && <ReminderSection related={model.related} chapterOrder={chapterOrder} chapterId={chapterId} registry={registry} locate={locate} />}
            <PeopleSection model={model} ordinal={ordinal ?? 0} />
            {foreshadowOn && <OwnClues related={model.related} chapterId={chapterId} registry={registry} />}
            <LaterPlans related={model.related} ordinal={ordinal ?? 0} />
          </DirectionPopover>
        )}
      </span>
    </div>
  );
}

function DirectionPopover({
  chip,
  onClose,
  children,
}: {
  chip: React.RefObject<HTMLButtonElement | null>;
  onClose: (refocus: boolean) => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const area = document.querySelector(".write-chapter")?.getBoundingClientRect();
    const below = chip.current?.getBoundingClientRect().bottom ?? 0;
    if (area) setHeight(Math.max(96, area.bottom - below - 6 - 10));
  }, [chip]);
  useEffect(() => {
    const away = (e: PointerEvent) => {
      const t = e.target instanceof Element ? e.target : null;
      if (!t || box.current?.contains(t) || chip.current?.contains(t) || t.closest('[aria-modal="true"]')) return;
      onClose(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose(true);
    };
    document.addEventListener("pointerdown", away, true);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("pointerdown", away, true);
      document.removeEventListener("keydown", key);
    };
  }, [chip, onClose]);
  return (
    <div ref={box} className="direction-popover write-floating" role="dialog" aria-label="本章计划" style={height ? { maxHeight: height } : undefined}>
      <header className="direction-head">
        <h3>本章计划</h3>
        <button type="button" aria-label="关闭本章计划" onClick={() => onClose(true)}>
          ×
        </button>
      </header>
      {children}
    </div>
  );
}

function WeaveSection({ model }: { model: DirectionModel }) {
  const { lines, target } = model;
  return (
    <section className="direction-section" aria-label={target ? "这章要写" : "本章未配置故事脉络"}>
      <h4>
        {target ? "这章要写" : "本章未配置故事脉络"}
        <button
          type="button"
          className="direction-link"
          onClick={() => void openPage({ view: "storyWeave", ...(target ? { occurrenceId: target.occurrenceId } : {}) })}
        >
          看脉络
        </button>
      </h4>
      <ul>
        {lines.map((line) => {
          const body = (
            <>
              <span className="direction-dot" style={dotColor(line.color)} aria-hidden="true" />
              <span className="direction-line-title">{line.title}</span>
              {line.note && <span className="direction-line-note">{line.note}</span>}
            </>
          );
          return (
            <li key={line.occurrenceId} className={line === target ? "is-target" : undefined}>
              {line.selectable ? (
                <button type="button" aria-pressed={line === target} onClick={() => model.pick(line.occurrenceId)}>
                  {body}
                </button>
              ) : (
                body
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

const reminderIds = (related: DirectionRelated) => new Set([...related.clues.map((c) => c.clueId), ...related.extraClueIds]);

function ReminderSection({
  related,
  chapterOrder,
  chapterId,
  registry,
  locate,
}: {
  related: DirectionRelated | null;
  chapterOrder: number[];
  chapterId: number;
  registry: RegistryView | null;
  locate: (target: LocateTarget) => void;
}) {
  const [all, setAll] = useState(false);
  if (!related) return null;
  const { reminders } = ownMarks(registry, chapterId, reminderIds(related));
  const find = (clue: DirectionClue, here: ReminderPassages | undefined) => {
    const anchorId = here?.anchorId ?? related.clueDetails.find((d) => d.clueId === clue.clueId)?.anchorId;
    if (anchorId === undefined) useAppStore.getState().showToast(PASSAGE_MOVED);
    else locate({ chapterId: here ? chapterId : clue.chapterId, anchorId });
  };
  const clues = related.clues;
  const extra = related.extraClueIds.length;
  const rest = clues.length + extra - REMINDERS_SHOWN;
  const shown = all ? clues : clues.slice(0, REMINDERS_SHOWN);
  const revealText = (r: { title: string; chapterId: number | null }) => {
    if (r.chapterId === null) return `揭示：${r.title} · 还没写到`;
    const at = chapterOrder.indexOf(r.chapterId);
    return at < 0 ? `揭示：${r.title}` : `揭示：${r.title} · 第${at + 1}章`;
  };
  return (
    <section className="direction-section" aria-label="伏笔提醒">
      <h4>伏笔提醒</h4>
      <ul>
        {shown.map((clue) => {
          const reveals = related.clueDetails.find((d) => d.clueId === clue.clueId)?.reveals.filter((r) => r.chapterId !== chapterId) ?? [];
          const here = reminders.get(clue.clueId);
          return (
            <li key={clue.clueId}>
              <button type="button" className="direction-quote" onClick={() => find(clue, here)}>
                {here?.quote ?? (clue.quote || clue.title)}
              </button>
              {here && here.count > 1 && <span className="direction-count">{`共 ${here.count} 处`}</span>}
              {reveals.map((r) => (
                <span key={r.id} className="direction-reveal">
                  {revealText(r)}
                </span>
              ))}
              <span className="direction-due">{dueText(clue.due)}</span>
            </li>
          );
        })}
      </ul>
      {rest > 0 && (
        <button type="button" className="direction-link" onClick={() => setAll((a) => !a)}>
          {all ? "收起提醒" : `还有 ${rest} 条`}
        </button>
      )}
      {all && extra > 0 && (
        <button type="button" className="direction-link" onClick={() => void openPage({ view: "tools", tool: "foreshadow" })}>
          {`另有 ${extra} 条，去伏笔页`}
        </button>
      )}
    </section>
  );
}

function PeopleSection({ model, ordinal }: { model: DirectionModel; ordinal: number }) {
  const [all, setAll] = useState(false);
  const relationsOn = useAppStore((s) => isModuleOn(s.prefs, "relations"));
  const rows = castRows(model.related?.cast ?? null, model.people);
  const near = relationsOn && model.related ? planGroups(model.related, ordinal).near : [];
  const waiting = useAppStore((s) => aiStatusOf(s)?.changes ?? 0);
  if (rows.length === 0 && near.length === 0 && waiting === 0) return null;
  const shown = all ? rows : rows.slice(0, PEOPLE_SHOWN);
  return (
    <section className="direction-section" aria-label="人物">
      <h4>人物</h4>
      <ul className="direction-people">
        {shown.map((row) => (
          <li key={row.name}>
            {row.name}
            {row.gone && <span className="direction-gone">{row.gone}</span>}
          </li>
        ))}
      </ul>
      {rows.length > PEOPLE_SHOWN && (
        <button type="button" className="direction-link" onClick={() => setAll((a) => !a)}>
          {all ? "收起人物" : `还有 ${rows.length - PEOPLE_SHOWN} 人`}
        </button>
      )}
      {recentChanges(model.people).map((change) => (
        <p key={change} className="direction-change">
          {change}
        </p>
      ))}
      <PlanList groups={near} ordinal={ordinal} tracks={model.tracks} />
      {waiting > 0 && (
        <button type="button" className="direction-link" onClick={openAiReview}>
          {`${waiting} 条设定等你确认`}
        </button>
      )}
    </section>
  );
}

function NowRelation({ label }: { label: string | null }) {
  return label === null ? null : <span className="direction-now">{` 现在 ${label}`}</span>;
}

function PlanList({ groups, ordinal, tracks = null }: { groups: PlanGroup[]; ordinal: number; tracks?: RelationTrack[] | null }) {
  if (groups.length === 0) return null;
  return (
    <ul className="direction-plans">
      {groups.map((g) => (
        <li key={g.pairKey}>
          <strong>{g.names}</strong>
          <NowRelation label={currentRelation(tracks, g.pairKey, ordinal)} />
          <span aria-hidden="true"> ⇢ </span>
          {g.plans.map((p) => (
            <span key={p.id} className="direction-plan">
              {planText(p, ordinal)}
            </span>
          ))}
        </li>
      ))}
    </ul>
  );
}

function OwnClues({ related, chapterId, registry }: { related: DirectionRelated | null; chapterId: number; registry: RegistryView | null }) {
  const { own } = ownMarks(registry, chapterId, related ? reminderIds(related) : new Set());
  if (own.length === 0) return null;
  const reveals = own.filter((m) => m.kind === "reveal").length;
  const clues = own.length - reveals;
  return (
    <details className="direction-section">
      <summary>{`本章埋的伏笔 ${clues}${reveals > 0 ? ` · 揭示 ${reveals}` : ""}`}</summary>
      <ul>
        {own.map((mark: OwnMark) => (
          <li key={`${mark.kind}${mark.id}`}>{mark.kind === "reveal" ? `揭示：${mark.text}` : mark.text}</li>
        ))}
      </ul>
      <button type="button" className="direction-link" onClick={() => void openPage({ view: "tools", tool: "foreshadow" })}>
        去伏笔页
      </button>
    </details>
  );
}

function LaterPlans({ related, ordinal }: { related: DirectionRelated | null; ordinal: number }) {
  const relationsOn = useAppStore((s) => isModuleOn(s.prefs, "relations"));
  if (!relationsOn || !related) return null;
  const { later } = planGroups(related, ordinal);
  if (later.length === 0) return null;
  return (
    <details className="direction-section">
      <summary>以后的关系计划</summary>
      <PlanList groups={later} ordinal={ordinal} />
      <button type="button" className="direction-link" onClick={() => void openPage({ view: "relations" })}>
        去角色关系页
      </button>
    </details>
  );
}
