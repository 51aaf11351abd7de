import { useState, type ReactNode } from "react";
import type { BoardCard, NewCard } from "../../../bridge/wireWorld";
import type { PointRole } from "../board";
import { type Tie, type WorldDocument, featuresInForce, tieKey, tiesInForce } from "../model/document";
import type { Operation } from "../model/steps";
import { supplyOf } from "../model/supply";
import { DELETED_CARD, KIND_LABELS, cardWording, tieDescription } from "../model/wording";
import { RULE_HINT, targetsOfRule, type RuleTarget } from "../rules/ruleTargets";
import { ICON_RESET, ICON_SAVED, cardIcon, cardIconRole, setCardIcon } from "../icons/icons";
import { IconChoice } from "../icons/IconChoice";
import {
  STANCE_WORDS,
  candidates,
  cardForName,
  endRelation,
  itemUse,
  putProp,
  relationChoices,
  relationLines,
  relationTie,
  setRelation,
  type RelationChoice,
} from "./relations";

/** What the panel asks of the page: a saved step, a what-if draft, and the other flows. */
export interface CardPanelActions {
  step: (make: (doc: WorldDocument, held: { nextId: number }) => { world: WorldDocument; create?: NewCard[] }, notice: string) => void;
  draft: (title: string, op: Operation) => void;
  arm: (card: BoardCard, role: PointRole) => void;
  takeOff: (card: BoardCard, role: PointRole) => void;
  /** The model's suggestion of where this prop lies. */
  thinkProp: (card: BoardCard) => void;
  liftRule: (rule: number, target: RuleTarget) => void;
  restore: (id: number) => void;
  openCard: (id: number) => void;
  openPage: (view: "write" | "weave") => void;
}

const SHOWN_TYPES = new Set(["place", "person", "item", "faction", "rule"]);
const roleFor = (card: BoardCard): PointRole | null =>
  card.type === "place" ? "place" : card.type === "person" ? "person" : card.type === "item" ? "prop" : null;

/** The panel of a chosen card: its edit, where it stands and its relations in the era shown. */
export function CardPanel(props: {
  doc: WorldDocument;
  era: string;
  cards: ReadonlyMap<number, BoardCard>;
  cardId: number;
  nextId: number;
  busy: boolean;
  whatIf: boolean;
  onWhatIf: (on: boolean) => void;
  editor: ReactNode;
  actions: CardPanelActions;
}) {
  const { doc, era, cards, cardId, nextId, busy, whatIf, onWhatIf, editor, actions } = props;
  const card = cards.get(cardId);
  if (!card) {
    return (
      <section className="world-side-panel" aria-label="设定">
        <h3>{DELETED_CARD}</h3>
        <p>图上的位置和关系都还在。</p>
        <button type="button" disabled={busy} onClick={() => actions.restore(cardId)}>
          找回设定
        </button>
      </section>
    );
  }
  if (!SHOWN_TYPES.has(card.type)) {
    return (
      <section className="world-side-panel" aria-label="设定">
        <h3>设定类型已变</h3>
        <button type="button" onClick={() => actions.openCard(card.id)}>
          去设定卡
        </button>
      </section>
    );
  }
  const names = (id: number) => cards.get(id)?.name;
  const role = roleFor(card);
  const use = card.type === "item" ? itemUse(doc, card.id) : null;
  const point = role
    ? featuresInForce(doc, era).find((f) => f.shape === "point" && f.role === role && f.ref && "entity" in f.ref && f.ref.entity === card.id)
    : undefined;
  const lying = tiesInForce(doc, era).some((t) => t.kind === "at" && t.from === card.id);
  const lines = relationLines(doc, era, card.id);
  const wording = cardWording(doc, era, card.id, names);
  const iconRole = cardIconRole(doc, card);

  const remove = (tie: Tie) => {
    if (whatIf) actions.draft(`要是「${card.name}」变了`, { op: "end", key: tieKey(tie) });
    else
      actions.step((d) => ({ world: tie.kind === "at" ? putProp(d, era, tie.from, null) : endRelation(d, era, tie) }), "已更新，设定页和下次续写会读到新内容");
  };

  return (
    <section className="world-side-panel" aria-label="设定">
      {card.type === "person" ? <h3>{card.name}</h3> : editor}
      {iconRole && (
        <IconChoice
          role={iconRole}
          current={cardIcon(doc, card.id)}
          reach="各时代共用"
          busy={busy}
          onChoose={(icon) => actions.step((d) => ({ world: setCardIcon(d, card.id, icon) }), icon ? ICON_SAVED : ICON_RESET)}
        />
      )}
      {card.type === "rule" && (
        <div className="world-rule-targets">
          <p>{RULE_HINT}</p>
          <h4>适用的地图元素</h4>
          <ul>
            {targetsOfRule(doc, era, card.id, cards).map(({ target, title }) => (
              <li key={JSON.stringify(target)}>
                {title}
                <button type="button" disabled={busy} onClick={() => actions.liftRule(card.id, target)}>
                  解除
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      {card.type === "faction" && <p className="world-refusal">势力不能直接放上图，请在地点小卡上写归谁管。</p>}
      {use === "resource" && <p className="world-refusal">资源不能直接放上图，请将资源绑定到地点或势力。</p>}
      {role && role !== "place" && use !== "resource" && (
        <div className="world-place-buttons">
          <button type="button" disabled={busy} onClick={() => actions.arm(card, role)}>
            {point ? "挪位置" : "放上图"}
          </button>
          {card.type === "item" && (
            <button type="button" disabled={busy} onClick={() => actions.thinkProp(card)}>
              帮我想
            </button>
          )}
          {(point || lying) && (
            <button type="button" disabled={busy} onClick={() => actions.takeOff(card, role)}>
              从图上拿下
            </button>
          )}
        </div>
      )}
      {card.type === "place" && (
        <div className="world-place-buttons">
          <button type="button" disabled={busy} onClick={() => actions.arm(card, "place")}>
            {point ? "挪位置" : "放上图"}
          </button>
        </div>
      )}
      {card.type !== "place" && (
        <div className="world-place-buttons">
          {card.type !== "person" && (
            <button type="button" aria-pressed={whatIf} onClick={() => onWhatIf(!whatIf)}>
              {whatIf ? "取消预演" : "要是它变了"}
            </button>
          )}
          <button type="button" onClick={() => actions.openCard(card.id)}>
            去设定卡
          </button>
        </div>
      )}
      {whatIf && <p className="world-hint">选一项已有设定来预演，确认前不生效。</p>}
      <ul className="world-relations" aria-label="关系">
        {lines.map((tie) => (
          <li key={tie.id}>
            {KIND_LABELS[tie.kind]} · {tieDescription(tie, names)}
            {tie.kind === "needs" && <em> · {supplyOf(doc, era, tie.from, tie.to)}</em>}
            <button type="button" aria-label={`去掉 ${KIND_LABELS[tie.kind]} · ${tieDescription(tie, names)}`} disabled={busy} onClick={() => remove(tie)}>
              ×
            </button>
          </li>
        ))}
      </ul>
      {relationChoices(doc, card).map((choice) => (
        <RelationPicker
          key={choice.kind + choice.end}
          doc={doc}
          card={card}
          cards={[...cards.values()]}
          nextId={nextId}
          choice={choice}
          busy={busy}
          whatIf={whatIf}
          onPick={(other, create, label) => {
            const tie = relationTie(choice, card.id, other, label, create?.type ?? cards.get(other)?.type);
            if (whatIf) actions.draft(`要是「${card.name}」变了`, { op: "set", tie });
            else
              actions.step((d, held) => {
                // A new card takes its id at the save's turn; an earlier save may have taken the one shown.
                const made = create && { ...create, id: Math.max(create.id, held.nextId) };
                const now = made ? relationTie(choice, card.id, made.id, label, made.type) : tie;
                return { world: setRelation(d, era, now), ...(made ? { create: [made] } : {}) };
              }, "已更新，设定页和下次续写会读到新内容");
          }}
        />
      ))}
      {card.type !== "place" && card.type !== "person" && (
        <div className="world-seen">
          <h4>别处看到什么</h4>
          <p>名字跨时代共用。续写只在本段提到它时取用正式设定。</p>
          <ul>
            {[...wording].map(([label, text]) => (
              <li key={label}>
                {label} · {text}
              </li>
            ))}
          </ul>
          <button type="button" onClick={() => actions.openPage("write")}>
            写作
          </button>
          <button type="button" onClick={() => actions.openPage("weave")}>
            故事脉络
          </button>
        </div>
      )}
    </section>
  );
}

function RelationPicker(props: {
  doc: WorldDocument;
  card: BoardCard;
  cards: BoardCard[];
  nextId: number;
  choice: RelationChoice;
  busy: boolean;
  whatIf: boolean;
  onPick: (other: number, create: NewCard | null, label?: string) => void;
}) {
  const { doc, card, cards, nextId, choice, busy, whatIf, onPick } = props;
  const [word, setWord] = useState<string>(STANCE_WORDS[0]);
  const [typing, setTyping] = useState<string | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const offered = candidates(doc, cards, card, choice);
  const label = choice.kind === "stance" ? word : undefined;
  const record = () => {
    try {
      const { card: other, create } = cardForName(doc, cards, nextId, choice, typing ?? "");
      setRefusal(null);
      setTyping(null);
      onPick(other, create, label);
    } catch (failure) {
      setRefusal(failure instanceof Error ? failure.message : String(failure));
    }
  };
  return (
    <div className="world-relation-pick" role="group" aria-label={choice.label}>
      <span>{choice.label}</span>
      {choice.kind === "stance" &&
        STANCE_WORDS.map((w) => (
          <button key={w} type="button" aria-pressed={w === word} onClick={() => setWord(w)}>
            {w}
          </button>
        ))}
      <select
        aria-label={`${choice.label}：选一张卡`}
        value=""
        disabled={busy}
        onChange={(e) => {
          if (e.target.value) onPick(Number(e.target.value), null, label);
        }}
      >
        <option value="">选一张…</option>
        {offered.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
      {!whatIf &&
        (typing === null ? (
          <button type="button" disabled={busy} onClick={() => setTyping("")}>
            ＋ 新记一条
          </button>
        ) : (
          <>
            <input
              aria-label={`${choice.label}：新卡名字`}
              maxLength={80}
              value={typing}
              onChange={(e) => setTyping(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.nativeEvent.isComposing) record();
              }}
            />
            <button type="button" disabled={busy} onClick={record}>
              记下
            </button>
          </>
        ))}
      {refusal && <small role="alert">{refusal}</small>}
    </div>
  );
}
