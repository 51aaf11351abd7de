import { useState } from "react";
import { api, type EntityCard, type EntityInput, type EntitySummary } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { ChipList, EditText } from "./CardEditorText";
import { charCount } from "./cardFields";
import { UNNAMED } from "./cardDraft";
import { typeLabel } from "./loreList";

const store = () => useAppStore.getState();

interface CardEditorHeadProps {
  bookPath: string;
  card: EntityCard;
  cards: ReadonlyMap<number, EntitySummary>;
  input: EntityInput;
  /** The card as opened: what the fields start from. */
  opened: EntityCard;
  /** Bumped when the name field is to start again from the input's name. */
  nameRound: number;
  /** The card was just created: the default name starts selected. */
  created: boolean;
  onName: (name: string) => void;
  onLeaveName: (text: string) => void;
  onAliases: (aliases: string[], renamed?: { from: string; to: string }) => void;
  onExcludes: (excludes: string[]) => void;
}

/** The card's name, type and parent, its other names and the words that are not it. */
export function CardEditorHead(props: CardEditorHeadProps) {
  const { bookPath, card, cards, input, opened, nameRound, created, onName, onLeaveName, onAliases, onExcludes } = props;
  const cardId = card.id;
  const type = card.type;
  return (
    <>
      <header className="lore-card-head">
        <h2 className="lore-card-name">{input.name}</h2>
        <span className="lore-card-type">{typeLabel(type)}</span>
        {card.source === "ai" && <span className="lore-badge">AI 整理的</span>}
        <ParentChoice bookPath={bookPath} card={card} cards={cards} />
      </header>
      <div className="lore-editor-name">
        <EditText
          key={nameRound}
          className="lore-name-input"
          initial={input.name}
          label="名字"
          placeholder="名字"
          maxChars={40}
          autoFocus={created && opened.name === UNNAMED}
          selectAll
          onChange={onName}
          onLeave={onLeaveName}
        />
        <NameHints cardId={cardId} name={input.name} aliases={input.aliases} cards={cards} />
      </div>
      <div className="lore-editor-row">
        <span className="lore-editor-label">也叫</span>
        <ChipList
          entries={input.aliases}
          label="也叫"
          placeholder="加一个别名，按回车"
          shortPlaceholder="+ 别名"
          minChars={2}
          tooShort="别名至少两个字，一个字在正文里太容易认错"
          onChange={onAliases}
        />
      </div>
      <details className="lore-excludes" open={opened.excludes.length > 0}>
        <summary>名字容易认错？</summary>
        <p className="lore-hint">正文里出现下面这些词时，不算提到「{input.name}」。比如“林照”可以加上“林照雪”。</p>
        <ChipList entries={input.excludes} label="不算提到的词" placeholder="加一个词，按回车" minChars={1} onChange={onExcludes} />
      </details>
    </>
  );
}

/** Warnings about names the text cannot tell apart. */
function NameHints({ cardId, name, aliases, cards }: { cardId: number; name: string; aliases: readonly string[]; cards: ReadonlyMap<number, EntitySummary> }) {
  const clashes: string[] = [];
  for (const raw of [name, ...aliases]) {
    const text = raw.trim();
    if (!text) continue;
    for (const other of cards.values())
      if (other.id !== cardId && (other.name.trim() === text || other.aliases.some((a) => a.trim() === text))) {
        clashes.push(`「${text}」也是「${other.name}」的名字`);
        break;
      }
  }
  return (
    <>
      {charCount(name.trim()) === 1 && (
        <p className="lore-hint lore-hint-warn">名字只有一个字，正文里不会标出来（太容易认错）。可以在“也叫”里加一个两字以上的称呼。</p>
      )}
      {clashes.length > 0 && <p className="lore-hint lore-hint-warn">{clashes.join("；")}，正文里会分不清是谁。可以改个别名，或把其中一个删掉。</p>}
    </>
  );
}

/** The card's parent: another card of its type that is not below it. */
function ParentChoice({ bookPath, card, cards }: { bookPath: string; card: EntityCard; cards: ReadonlyMap<number, EntitySummary> }) {
  const [sending, setSending] = useState(false);
  const below = (id: number) => {
    // Walks up from `id`; a cycle in stored parents stops at the first repeat.
    const seen = new Set<number>();
    for (let at: number | null | undefined = id; at != null && !seen.has(at); at = cards.get(at)?.parentId) {
      if (at === card.id) return true;
      seen.add(at);
    }
    return false;
  };
  const choices = [...cards.values()].filter((c) => c.type === card.type && c.id !== card.id && !below(c.id));
  if (choices.length === 0 && card.parentId === null) return null;
  const choose = async (value: string) => {
    const parentId = value === "" ? null : Number(value);
    setSending(true);
    try {
      await api.setEntityParent(bookPath, card.id, parentId);
      store().loreChanged(bookPath, parentId === null ? [] : [parentId]);
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      setSending(false);
    }
  };
  return (
    <label className="lore-parent">
      上级
      <select aria-label="上级" value={card.parentId ?? ""} disabled={sending} onChange={(e) => void choose(e.target.value)}>
        <option value="">（顶层）</option>
        {choices.map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
    </label>
  );
}
