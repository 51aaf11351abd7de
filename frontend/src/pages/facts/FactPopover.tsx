import "./factPopover.css";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { ChapterEntry, Plan, TimelineConflict, TimelineEntity, TimelineSegment } from "../../bridge/wireFacts";
import { FactEditor } from "./FactEditor";
import { MISSING_QUOTE, planOrdinal, type Ordinals, type Units } from "./timelineModel";
import { delayPlan, deleteFact, deletePlan } from "./factEdits";
import { fulfilPlan, openSource, reviewConflict, sendPatch, sendRelation } from "./factRunner";
import { RelationEditor } from "./RelationEditor";
import type { RelationTarget } from "./relationEdits";

/** What a popover shows: a fact, a plan, a question, or a new fact at a chapter. */
export type Picked =
  | { segment: TimelineSegment }
  | { plan: Plan }
  | { conflict: TimelineConflict }
  | { add: number; prefill?: { value: string; targetId: number | null } }
  | { relation: RelationTarget }
  | { choose: { title: string; label: string; entries: { label: string; run: (x: number, y: number) => void }[] } };

export interface PopoverContext {
  draftId: number;
  entity: TimelineEntity;
  /** The lane the popover belongs to; null for a key still to be named. */
  laneKey: string | null;
  chapters: readonly ChapterEntry[];
  ordinals: Ordinals;
  frontier: number;
  units: Units;
  /** The live cards of the book, for the link target choice. */
  cards: readonly { id: number; name: string; type: string }[];
  /** Relation words offered in the relation editor. */
  names: readonly string[];
  /** Reads the timeline and relations again, keeping what is shown. */
  reload: () => void;
}

/** Left and top of a popover at the pointer, kept inside the window. */
export function placePopover(x: number, y: number, width: number, height: number, winW: number, winH: number) {
  const left = Math.min(Math.max(x - 0.72 * width, 8), winW - width - 10);
  const top = y + 8 + height + 12 <= winH ? y + 8 : Math.max(8, y - height - 12);
  return { left, top };
}

const FAILED = "未能保存，请重新打开后再试。";
const FAILED_RELATION = "未能保存，请核对最新记录后重试。";

/** The popover of one fact, plan or question: what it is, and what can be done with it. */
export function FactPopover({ picked, at, ctx, onClose }: { picked: Picked; at: { x: number; y: number }; ctx: PopoverContext; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: at.x, top: at.y + 8 });
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [editing, setEditing] = useState("add" in picked);
  const { units, ordinals, frontier, chapters, draftId } = ctx;

  useLayoutEffect(() => {
    const fit = () => {
      const r = box.current?.getBoundingClientRect();
      if (r) setPlace(placePopover(at.x, at.y, r.width, r.height, window.innerWidth, window.innerHeight));
    };
    fit();
    // Fields that appear while typing (a link's target) grow the popover: keep it inside the window.
    const grow = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    if (box.current) grow?.observe(box.current);
    window.addEventListener("resize", fit);
    return () => {
      grow?.disconnect();
      window.removeEventListener("resize", fit);
    };
  }, [at.x, at.y]);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>("button.is-primary, button")?.focus();
    return () => before?.focus?.();
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !busy) {
        e.preventDefault();
        onClose();
      }
    };
    const onPress = (e: PointerEvent) => {
      if (!busy && box.current && !box.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPress, true);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPress, true);
    };
  }, [busy, onClose]);

  const run = async (step: (onError: (text: string) => void) => Promise<boolean>, fallback = FAILED) => {
    setBusy(true);
    setMessage(null);
    let failed: string | null = null;
    const ok = await step((text) => (failed = text));
    setBusy(false);
    if (ok) onClose();
    else if (failed !== null) {
      setMessage(failed || fallback);
      // A refused edit was made from an outdated view: read the book again so that reopening edits what is there now.
      ctx.reload();
    }
  };

  let title: string;
  let body: ReactNode;
  const buttons: ReactNode[] = [];
  const action = (label: string, step: (onError: (text: string) => void) => Promise<boolean>, primary = false) => (
    <button type="button" key={label} className={`button${primary ? " is-primary" : ""}`} disabled={busy} onClick={() => void run(step)}>
      {label}
    </button>
  );

  const cardName = ctx.entity.name;
  const edit = () => (
    <button type="button" key="edit" className="button is-primary" disabled={busy} onClick={() => setEditing(true)}>
      编辑
    </button>
  );
  if ("choose" in picked) {
    title = picked.choose.title;
    body = (
      <ul className="fact-choose" aria-label={picked.choose.label}>
        {picked.choose.entries.map((entry, i) => (
          <li key={i}>
            <button type="button" className="button" onClick={(e) => entry.run(e.clientX, e.clientY)}>
              {entry.label}
            </button>
          </li>
        ))}
      </ul>
    );
  } else if ("relation" in picked) {
    title = picked.relation.mark?.planned ? "计划 · 角色关系" : "角色关系";
    body = (
      <RelationEditor
        target={picked.relation}
        draftId={draftId}
        chapters={chapters}
        frontier={frontier}
        units={units}
        names={ctx.names}
        busy={busy}
        onSend={(out) =>
          void run(
            (onError) =>
              "pair" in out
                ? sendRelation(draftId, out.pair.actors, out.pair.change, out.pair.toast, onError)
                : sendPatch(draftId, out.note.patch, out.note.toast, onError),
            FAILED_RELATION,
          )
        }
        onClose={onClose}
        onMessage={setMessage}
      />
    );
  } else if (editing && !("conflict" in picked)) {
    title = "plan" in picked ? `计划 · ${ctx.laneKey}` : ctx.laneKey === null ? "新增资料项" : `${cardName} · ${ctx.laneKey}`;
    body = (
      <FactEditor
        entity={ctx.entity}
        laneKey={ctx.laneKey}
        edited={"add" in picked ? { at: picked.add, prefill: picked.prefill } : picked}
        cards={ctx.cards}
        chapters={chapters}
        ordinals={ordinals}
        frontier={frontier}
        units={units}
        busy={busy}
        onSave={(step) => void run((onError) => sendPatch(draftId, step.patch, step.toast, onError))}
        onClose={onClose}
        onMessage={setMessage}
      />
    );
  } else if ("add" in picked) {
    title = "新增资料项";
    body = null;
  } else if ("segment" in picked) {
    const s = picked.segment;
    title = `${cardName} · ${ctx.laneKey}`;
    const since = s.start === 0 ? "从开头起" : `从第 ${s.start} ${units.unit}起`;
    body = (
      <>
        <p className="fact-pop-value">{s.value || "未填写"}</p>
        <p className="fact-pop-meta">{since}</p>
        {s.warning && <p className="fact-pop-warning">{s.warning === MISSING_QUOTE ? "原句找不到了，请核对这次变化。" : s.warning}</p>}
        {s.evidence && (
          <blockquote className="fact-pop-quote">
            <span>{s.evidence.chapterTitle} · AI 核实</span>
            {s.evidence.quote}
            <button
              type="button"
              className="button is-link"
              disabled={busy}
              onClick={() => {
                const evidence = s.evidence;
                if (evidence) void openSource(draftId, evidence).then((opened) => opened && onClose());
              }}
            >
              看原文 →
            </button>
          </blockquote>
        )}
        {s.row.note && <p className="fact-pop-meta">备注：{s.row.note}</p>}
      </>
    );
    buttons.push(edit());
    const step = deleteFact(s);
    buttons.push(action("删掉这次变化", (onError) => sendPatch(draftId, step.patch, step.toast, onError)));
  } else if ("plan" in picked) {
    const p = picked.plan;
    const n = planOrdinal(p, ordinals);
    const due = n >= 1 && n <= frontier;
    title = `计划 · ${ctx.laneKey}`;
    body = (
      <>
        <p className="fact-pop-value">{p.action === "end" ? `到第 ${n} ${units.unit}结束` : p.value}</p>
        <p className="fact-pop-meta">{n > 0 ? `计划在第 ${n} ${units.unit}` : "计划的起始位置已丢失"}</p>
        {p.note && <p className="fact-pop-meta">为什么：{p.note}</p>}
        <p className="fact-pop-hint">
          {due ? `已写到这一${units.unit}。确认正文中的变化后，可记为事实。` : `虚线表示计划。写到这一${units.unit}后，可手动「记为事实」。`}
        </p>
      </>
    );
    if (due) buttons.push(action("记为事实", (onError) => fulfilPlan(draftId, p, onError), true));
    if (n > 0)
      for (const by of [1, 3]) {
        const step = delayPlan(p, by, n, chapters);
        buttons.push(action(`延后 ${by} ${units.unit}`, (onError) => sendPatch(draftId, step.patch, step.toast, onError)));
      }
    buttons.push(edit());
    const step = deletePlan(p);
    buttons.push(action("删除计划", (onError) => sendPatch(draftId, step.patch, step.toast, onError)));
  } else {
    const c = picked.conflict;
    title = `第 ${c.ordinal} ${units.unit}要你定`;
    body = (
      <>
        <p className="fact-pop-value">
          {ctx.laneKey} {c.current} → {c.proposed}？
        </p>
        {c.evidence && <blockquote className="fact-pop-quote">{c.evidence.quote}</blockquote>}
      </>
    );
    buttons.push(action("是，记为变化", (onError) => reviewConflict(draftId, c.id, true, onError), true));
    buttons.push(action("不是变化", (onError) => reviewConflict(draftId, c.id, false, onError)));
  }

  return (
    <div className="fact-pop" ref={box} role="dialog" aria-label={title} style={{ left: place.left, top: place.top }} aria-busy={busy}>
      <header>
        <h3>{title}</h3>
        <button type="button" className="fact-pop-close" aria-label="关闭编辑" disabled={busy} onClick={onClose}>
          ×
        </button>
      </header>
      {body}
      {message && (
        <p className="fact-pop-error" role="alert">
          {message}
        </p>
      )}
      <footer>{buttons}</footer>
    </div>
  );
}
