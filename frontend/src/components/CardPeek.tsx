/**
 * The card preview: resting the pointer on a card's name, or focusing it,
 * shows the card beside the name. One popover serves every trigger of a
 * page; an answer that comes back after the name was left is dropped.
 */
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type FocusEvent, type PointerEvent } from "react";
import type { EntityCard } from "../bridge/api";
import { errorText } from "../bridge/errors";
import { typeLabel } from "../pages/lore/loreList";
import { placePopup } from "../shell/placement";
import "./cardPeek.css";

/** How long the pointer rests on a name before the card shows. */
export const PEEK_DELAY_MS = 350;
const GAP = 6;
const FIELDS_SHOWN = 4;
const LINKS_SHOWN = 4;

export interface CardPeekOptions {
  load: (entityId: number) => Promise<EntityCard>;
  /** The name of a linked card, when the page knows it. */
  nameOf: (entityId: number) => string | undefined;
}

export interface CardPeekTrigger {
  onPointerEnter: (e: PointerEvent<HTMLElement>) => void;
  onPointerLeave: () => void;
  onPointerDown: () => void;
  onFocus: (e: FocusEvent<HTMLElement>) => void;
  onBlur: () => void;
  "aria-describedby"?: string;
}

type Shown = { entityId: number; anchor: HTMLElement; state: { kind: "loading" } | { kind: "card"; card: EntityCard } | { kind: "failed"; text: string } };

export function useCardPeek({ load, nameOf }: CardPeekOptions) {
  const id = useId();
  const [shown, setShown] = useState<Shown | null>(null);
  const ask = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pressed = useRef(false);
  // The name last pressed: the pointer resting on after a click asks for no card.
  const quiet = useRef<number | null>(null);
  const loader = useRef(load);
  loader.current = load;

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const close = useCallback(() => {
    stopTimer();
    ask.current++;
    setShown(null);
  }, []);

  const open = (entityId: number, anchor: HTMLElement) => {
    stopTimer();
    const mine = ++ask.current;
    setShown({ entityId, anchor, state: { kind: "loading" } });
    loader.current(entityId).then(
      (card) => mine === ask.current && setShown({ entityId, anchor, state: { kind: "card", card } }),
      (failure) => mine === ask.current && setShown({ entityId, anchor, state: { kind: "failed", text: errorText(failure) } }),
    );
  };

  useEffect(() => close, [close]);

  // Escape, a scroll or a resize puts the card away; Escape then goes no further.
  useEffect(() => {
    if (!shown) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.isComposing) return;
      e.preventDefault();
      close();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", close, true);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("resize", close);
    };
  }, [shown, close]);

  const bind = (entityId: number): CardPeekTrigger => ({
    onPointerEnter: (e) => {
      if (e.pointerType === "touch" || quiet.current === entityId) return;
      const anchor = e.currentTarget;
      stopTimer();
      timer.current = setTimeout(() => open(entityId, anchor), PEEK_DELAY_MS);
    },
    onPointerLeave: () => {
      quiet.current = null;
      close();
    },
    // A click focuses the name too; that is no request for the card.
    onPointerDown: () => {
      pressed.current = true;
      quiet.current = entityId;
      close();
    },
    onFocus: (e) => {
      if (pressed.current) {
        pressed.current = false;
        return;
      }
      open(entityId, e.currentTarget);
    },
    onBlur: () => {
      pressed.current = false;
      close();
    },
    "aria-describedby": shown?.entityId === entityId && shown.state.kind !== "loading" ? id : undefined,
  });

  const peek = shown && <CardPeek id={id} anchor={shown.anchor} state={shown.state} nameOf={nameOf} />;
  return { bind, peek, close };
}

function CardPeek({ id, anchor, state, nameOf }: { id: string; anchor: HTMLElement; state: Shown["state"]; nameOf: (entityId: number) => string | undefined }) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number; maxHeight: number | null } | null>(null);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const r = anchor.getBoundingClientRect();
    // Beside the name: right of it from its top, else left of it.
    const beside = { left: r.right + GAP, right: r.left - GAP, top: r.bottom, bottom: r.top };
    setPlace(placePopup(beside, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
  }, [anchor, state]);

  const style = place
    ? { left: place.left, top: place.top, maxHeight: place.maxHeight ?? undefined }
    : // Measured once before it is placed.
      { left: 0, top: 0, visibility: "hidden" as const };

  return (
    <div ref={box} id={id} role="tooltip" className="card-peek" style={style}>
      {state.kind === "loading" && <p className="card-peek-quiet">正在读取卡片…</p>}
      {state.kind === "failed" && <p className="card-peek-quiet">{state.text}</p>}
      {state.kind === "card" && <CardPeekBody card={state.card} nameOf={nameOf} />}
    </div>
  );
}

const clip = (text: string, length: number) => (text.length > length ? `${text.slice(0, length)}…` : text);

function CardPeekBody({ card, nameOf }: { card: EntityCard; nameOf: (entityId: number) => string | undefined }) {
  const fields = card.fields.filter((f) => f.value.trim() !== "").slice(0, FIELDS_SHOWN);
  const links = card.links.flatMap((l) => {
    const name = nameOf(l.targetId);
    return name === undefined ? [] : [{ key: `${l.field}-${l.targetId}-${l.label}`, what: l.label.trim() || l.field, name }];
  });
  const notes = card.notes.trim();
  return (
    <>
      <header className="card-peek-head">
        <strong>{card.name}</strong>
        <span className="card-peek-type">{typeLabel(card.type)}</span>
      </header>
      {card.aliases.length > 0 && <p className="card-peek-aliases">别名：{card.aliases.join("、")}</p>}
      {fields.length > 0 && (
        <dl className="card-peek-fields">
          {fields.map((f, i) => (
            <div key={`${f.key}-${i}`}>
              <dt>{f.key}</dt>
              <dd>{clip(f.value, 60)}</dd>
            </div>
          ))}
        </dl>
      )}
      {links.length > 0 && (
        <ul className="card-peek-links">
          {links.slice(0, LINKS_SHOWN).map((l) => (
            <li key={l.key}>
              {l.what}：{l.name}
            </li>
          ))}
          {links.length > LINKS_SHOWN && <li className="card-peek-quiet">还有 {links.length - LINKS_SHOWN} 条关系</li>}
        </ul>
      )}
      {notes && <p className="card-peek-notes">{clip(notes, 90)}</p>}
      {fields.length === 0 && links.length === 0 && !notes && card.aliases.length === 0 && <p className="card-peek-quiet">这张卡片还没有内容。</p>}
    </>
  );
}
