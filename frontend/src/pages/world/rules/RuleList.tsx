// The rules on a route or a shape in the era shown, each with "解除".
import type { BoardCard, WorldDocument } from "../../../bridge/wireWorld";
import { rulesOn, type RuleTarget } from "./ruleTargets";

export function RuleList(props: {
  doc: WorldDocument;
  eraId: string;
  target: RuleTarget;
  cards: ReadonlyMap<number, BoardCard>;
  busy: boolean;
  onLift: (rule: number) => void;
}) {
  const { doc, eraId, target, cards, busy, onLift } = props;
  const rules = rulesOn(doc, eraId, target);
  return (
    <div className="world-rule-targets" role="group" aria-label="这里的规矩">
      <h4>这里的规矩</h4>
      {rules.length === 0 ? (
        <small>把左栏的规矩拖到这里。</small>
      ) : (
        <ul>
          {rules.map((rule) => (
            <li key={rule}>
              {cards.get(rule)?.name ?? "设定已删"}
              <button type="button" disabled={busy} onClick={() => onLift(rule)}>
                解除
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
