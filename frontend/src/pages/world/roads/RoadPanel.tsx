// The panel of a chosen route: whether it is open, its mode and load, its
// length under the scale, and the cut form with the way round that remains.
import { useState } from "react";
import type { BoardCard, WorldDocument } from "../../../bridge/wireWorld";
import { MAX_CARRIES } from "../board";
import { inForce } from "../model/document";
import type { Operation } from "../model/steps";
import type { WorldDocument as ModelDocument } from "../model/document";
import { changeEffects } from "../model/effects";
import {
  courseLength,
  CUT_REASONS,
  cutOf,
  detour,
  liftCut,
  MAX_REASON,
  NO_DETOUR,
  setCarries,
  setCut,
  cutOperation,
  storyLength,
  tieCourse,
  type CutForm,
} from "./roads";

import { IconChoice } from "../icons/IconChoice";
import { ICON_RESET, ICON_SAVED, setRouteIcon } from "../icons/icons";
import { RuleList } from "../rules/RuleList";

type Step = (current: WorldDocument) => WorldDocument;

export function RoadPanel(props: {
  doc: WorldDocument;
  eraId: string;
  tieId: string;
  cards: ReadonlyMap<number, BoardCard>;
  busy: boolean;
  onMode: (mode: "road" | "water") => void;
  onTakeOff: () => void;
  onSave: (step: Step, notice: string) => void;
  /** Starts a what-if draft of the cut instead of setting it. */
  onDraft: (title: string, op: Operation) => void;
  onScale: (units: number) => void;
  onLiftRule: (rule: number) => void;
  onClose: () => void;
}) {
  const { doc, eraId, tieId, cards, busy, onMode, onTakeOff, onSave, onDraft, onScale, onLiftRule, onClose } = props;
  const [form, setForm] = useState<CutForm | null>(null);
  const tie = doc.ties.find((t) => t.id === tieId && inForce(t, eraId, doc.eras));
  if (!tie) return null;
  const cut = cutOf(doc, tie, eraId);
  const name = (id: number) => cards.get(id)?.name ?? "";
  const length = courseLength(tieCourse(doc, tie, eraId));
  const props_ = new Set([
    ...doc.ties.filter((t) => t.kind === "at").map((t) => t.from),
    ...doc.features.filter((f) => f.role === "prop" && f.ref && "entity" in f.ref).map((f) => (f.ref as { entity: number }).entity),
  ]);
  const items = [...cards.values()].filter((c) => c.type === "item" && !props_.has(c.id));
  const carries = tie.carries ?? [];

  const openForm = () =>
    setForm({
      reason: cut?.label ?? CUT_REASONS[0],
      span: cut?.span ? [cut.span[0], cut.span[1]] : [0, 1],
      from: eraId,
      until: cut?.until ?? null,
    });

  return (
    <section className="world-panel world-road" aria-label="路线">
      <h3>
        {name(tie.from)} — {name(tie.to)}
      </h3>
      <p>{cut ? `断 · ${cut.label ?? ""}` : "走得通"}</p>
      <button type="button" disabled={busy} onClick={openForm}>
        {cut ? "改断路" : "断了"}
      </button>
      {cut && (
        <button
          type="button"
          disabled={busy}
          onClick={() => {
            onSave((current) => liftCut(current, tie, eraId), "已恢复通行");
            onClose();
          }}
        >
          恢复通行
        </button>
      )}
      {form ? (
        <CutFormView
          doc={doc}
          eraId={eraId}
          route={tie}
          form={form}
          cards={cards}
          busy={busy}
          onChange={setForm}
          onCancel={() => setForm(null)}
          onSet={(f) => {
            onSave((current) => setCut(current, tie, f), "阻断已记下，路线和里程保留");
            setForm(null);
          }}
          onDraft={(f) => onDraft(`${name(tie.from)} — ${name(tie.to)}断了 · ${f.reason.trim()}`, cutOperation(tie, f))}
        />
      ) : (
        <>
          <IconChoice
            role="route"
            current={tie.icon ?? null}
            reach="从本时代起"
            busy={busy}
            onChoose={(icon) => onSave((current) => setRouteIcon(current, tie.id, eraId, icon), icon ? ICON_SAVED : ICON_RESET)}
          />
          <RuleList doc={doc} eraId={eraId} target={{ kind: "route", tie: tie.id }} cards={cards} busy={busy} onLift={onLiftRule} />
          <button type="button" onClick={() => onScale(length)}>
            {storyLength(length, doc.map.scale)} · 定比例
          </button>
          <div role="group" aria-label="怎么走">
            <span>怎么走</span>
            <button type="button" aria-pressed={tie.mode === "road"} disabled={busy} onClick={() => onMode("road")}>
              陆路
            </button>
            <button type="button" aria-pressed={tie.mode === "water"} disabled={busy} onClick={() => onMode("water")}>
              水路
            </button>
          </div>
          {items.length > 0 && (
            <fieldset className="world-carries">
              <legend>
                运什么 · {carries.length}/{MAX_CARRIES}
              </legend>
              {items.map((item) => {
                const on = carries.includes(item.id);
                return (
                  <label key={item.id}>
                    <input
                      type="checkbox"
                      checked={on}
                      disabled={busy || (!on && carries.length >= MAX_CARRIES)}
                      onChange={() =>
                        onSave((current) => setCarries(current, tie, eraId, on ? carries.filter((id) => id !== item.id) : [...carries, item.id]), "路线已更新")
                      }
                    />
                    {item.name}
                  </label>
                );
              })}
            </fieldset>
          )}
          <small>双击路线可加转折点，拖动圆点改变走法。</small>
          <button type="button" disabled={busy} onClick={onTakeOff}>
            从图上拿下
          </button>
        </>
      )}
      <button type="button" onClick={onClose}>
        关上
      </button>
    </section>
  );
}

function CutFormView(props: {
  doc: WorldDocument;
  eraId: string;
  route: NonNullable<WorldDocument["ties"][number]>;
  form: CutForm;
  cards: ReadonlyMap<number, BoardCard>;
  busy: boolean;
  onChange: (form: CutForm) => void;
  onCancel: () => void;
  onSet: (form: CutForm) => void;
  onDraft: (form: CutForm) => void;
}) {
  const { doc, eraId, route, form, cards, busy, onChange, onCancel, onSet, onDraft } = props;
  const name = (id: number) => cards.get(id)?.name;
  const [start, end] = form.span.map((v) => Math.round(v * 100));
  const holds = doc.eras.filter((e) => inForce(route, e.id, doc.eras));
  const fromAt = doc.eras.findIndex((e) => e.id === form.from);
  const later = doc.eras.slice(fromAt + 1);
  const blank = !form.reason.trim();
  let after: WorldDocument | null = null;
  try {
    after = blank ? null : setCut(doc, route, form);
  } catch {
    after = null;
  }
  const way = after ? detour(after, route, form.from) : null;
  const effects = after ? changeEffects(doc as unknown as ModelDocument, after as unknown as ModelDocument, form.from, name) : null;
  return (
    <div className="world-cut" role="group" aria-label="为什么断了？">
      <p>为什么断了？</p>
      <div>
        {CUT_REASONS.map((reason) => (
          <button key={reason} type="button" aria-pressed={form.reason === reason} onClick={() => onChange({ ...form, reason })}>
            {reason}
          </button>
        ))}
      </div>
      <label>
        断路原因
        <input value={form.reason} maxLength={MAX_REASON} onChange={(e) => onChange({ ...form, reason: e.target.value })} />
      </label>
      <p>
        改区段和起止 · {start}–{end}
      </p>
      <label>
        区段起点
        <input type="range" min={0} max={end - 1} value={start} onChange={(e) => onChange({ ...form, span: [Number(e.target.value) / 100, form.span[1]] })} />
      </label>
      <label>
        区段终点
        <input type="range" min={start + 1} max={100} value={end} onChange={(e) => onChange({ ...form, span: [form.span[0], Number(e.target.value) / 100] })} />
      </label>
      <label>
        从
        <select value={form.from} onChange={(e) => onChange({ ...form, from: e.target.value, until: null })}>
          {holds.map((e) => (
            <option key={e.id} value={e.id}>
              {e.title}
            </option>
          ))}
        </select>
      </label>
      <label>
        恢复
        <select value={form.until ?? ""} onChange={(e) => onChange({ ...form, until: e.target.value || null })}>
          <option value="">还没写</option>
          {later.map((e) => (
            <option key={e.id} value={e.id}>
              {e.title}
            </option>
          ))}
        </select>
      </label>
      {after && <p className="world-detour">{way ? `还能绕过 · ${way.map((id) => name(id) ?? "").join(" → ")}` : NO_DETOUR}</p>}
      {effects && effects.wording.length + effects.others.length > 0 && (
        <ul className="world-effects">
          {[...effects.wording, ...effects.others].map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
      <button type="button" disabled={busy || blank || !after} onClick={() => onSet({ ...form, reason: form.reason.trim() })}>
        就这样定
      </button>
      <button type="button" disabled={busy || blank || form.from !== eraId} onClick={() => onDraft(form)}>
        先预演
      </button>
      <button type="button" onClick={onCancel}>
        取消
      </button>
    </div>
  );
}
