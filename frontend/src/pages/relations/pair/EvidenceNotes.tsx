// What the pair view says beside the chart: what each evidence rests on and
// reads as, and where the pair stands as of the cursor's chapter.
import type { RelationChange, RelationEvidence } from "../../../bridge/wireRelations";
import { CONTACT_LONG_LABELS, pairSummary, type EvidenceEvent, type PairState } from "../../facts/relationEvents";
import { oneSidedWording } from "../../facts/relationReading";
import { activityWord } from "./pairReadings";
import "./pair.css";

/** An evidence's reading: its glyph and basis, what it reads as, what the two did, a first contact or a turn. */
export function EvidenceNote({ change, e, event }: { change: RelationChange; e: RelationEvidence; event: EvidenceEvent | null }) {
  if (!event) return null;
  const parts = [
    event.stateLabel !== event.basisLabel && event.stateLabel !== change.label ? event.stateLabel : "",
    event.note ?? "",
    activityWord(change, e) ?? "",
    event.firstContact ? CONTACT_LONG_LABELS[event.firstContact] : "",
    event.turn ? "转折" : "",
  ].filter((p, i, all) => p !== "" && all.indexOf(p) === i);
  return (
    <span className={"relpair-basis" + (event.marker ? " is-marker" : "")} data-basis={event.basis}>
      <span aria-hidden="true">{event.glyph}</span> {event.basisLabel}
      {parts.map((p) => (
        <span key={p}> · {p}</span>
      ))}
    </span>
  );
}

const TURN_WAYS = { closer: "走近", apart: "疏远" } as const;

/** Where the pair stands as of the cursor's chapter, one line per kind of reading that has something to say. */
export function PairStateNote({ state, names, unit }: { state: PairState; names: [string, string]; unit: string }) {
  const [a, b] = names;
  const rows: [string, string][] = [];
  if (state.edit) rows.push(["作者设定", state.edit.label || "未有依据"]);
  const identities = [...state.identities.values()].map((x) => oneSidedWording(x.change, a, b) + (x.turn ? `（本${unit}起）` : ""));
  if (identities.length) rows.push(["身份", identities.join("、")]);
  if (state.interaction)
    rows.push([
      "关系",
      state.interaction.label + (state.turn ? ` · 转折${state.turn.way ? "（" + TURN_WAYS[state.turn.way] + "）" : ""}：${state.turn.label}` : ""),
    ]);
  if (state.activitySummary) rows.push(["互动", state.activitySummary]);
  if (state.hypothesis) rows.push(["人物推测", state.hypothesis.change.label]);
  if (state.recollection) rows.push(["回忆", state.recollection.change.label]);
  const summary = pairSummary(state);
  return (
    <section className="relpair-asof" aria-label="此时的关系">
      <h3>
        截至第 {state.ordinal} {unit}
        {summary ? ` · ${summary}` : ""}
      </h3>
      {rows.length === 0 ? (
        <p>还看不出关系</p>
      ) : (
        <dl>
          {rows.map(([k, v]) => (
            <div key={k}>
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
        </dl>
      )}
    </section>
  );
}
