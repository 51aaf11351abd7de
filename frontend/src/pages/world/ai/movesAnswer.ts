// The model's answer to "moves": where each prop lies, read strictly against
// the props asked about, the places and the relations in force; and putting
// the ticked props at their places.
import type { BoardCard, Tie, WorldDocument } from "../../../bridge/wireWorld";
import { cardSpot, placeCard, resourceItems } from "../board";
import { inForce } from "../model/document";
import type { WorldDocument as ModelDocument } from "../model/document";
import { applyOperation } from "../model/rows";
import { broken, isObject, list, text } from "./answerReading";
import { AnswerRefused } from "./spend";

export const NOT_CHOSEN = "建议包含了没有选中的道具。";

export interface PropMove {
  prop: number;
  place: number;
  why: string;
  basis: string[];
  leap: string | null;
}

/** The props of the board: item cards it does not use as resources. */
export const boardProps = (doc: WorldDocument, cards: readonly BoardCard[]) => {
  const resources = resourceItems(doc);
  return cards.filter((c) => c.type === "item" && !resources.has(c.id));
};

/** What "moves" is sent: the props (or the one chosen) and every place, and the ties in force. */
export function movesInput(doc: WorldDocument, eraId: string, cards: readonly BoardCard[], chosen: number | null) {
  const props = boardProps(doc, cards).filter((c) => chosen === null || c.id === chosen);
  const places = cards.filter((c) => c.type === "place");
  return {
    candidates: [...props, ...places].map((c) => ({ id: c.id, type: c.type, name: c.name })),
    relations: doc.ties.filter((t) => inForce(t, eraId, doc.eras)),
  };
}

export function readMovesAnswer(
  answer: unknown,
  doc: WorldDocument,
  eraId: string,
  cards: readonly BoardCard[],
  chosen: number | null,
): { moves: PropMove[]; unsure: string[] } {
  if (!isObject(answer)) return broken();
  const props = new Set(boardProps(doc, cards).map((c) => c.id));
  const places = new Set(cards.filter((c) => c.type === "place").map((c) => c.id));
  const ties = new Set(doc.ties.filter((t) => inForce(t, eraId, doc.eras)).map((t) => t.id));
  const seen = new Set<number>();
  const moves: PropMove[] = [];
  for (const entry of list(answer.moves, 1, 40)) {
    if (!isObject(entry)) return broken();
    const prop = entry.prop;
    if (typeof prop !== "number" || !props.has(prop) || seen.has(prop)) return broken();
    if (chosen !== null && prop !== chosen) throw new AnswerRefused(NOT_CHOSEN);
    seen.add(prop);
    const place = entry.place;
    if (typeof place !== "number" || !places.has(place)) return broken();
    const basis = (entry.basis === undefined ? [] : list(entry.basis, 0, 6)).map((id) => (typeof id === "string" && ties.has(id) ? id : broken()));
    const leap = entry.leap === null || entry.leap === undefined ? null : text(entry.leap);
    if (basis.length === 0 && leap === null) return broken();
    moves.push({ prop, place, why: text(entry.why), basis, leap });
  }
  const unsure = (answer.unsure === undefined ? [] : list(answer.unsure, 0, 10)).map((u) => text(u));
  return { moves, unsure };
}

/** Puts each ticked prop at its place in the era: an "at" tie, its point taken off the map. */
export function placeProps(doc: WorldDocument, eraId: string, moves: readonly PropMove[]): WorldDocument {
  let next = doc;
  for (const move of moves) {
    next = placeCard(next, "prop", move.prop, eraId, null);
    const tie: Omit<Tie, "id" | "since" | "until"> = { kind: "at", from: move.prop, to: move.place, source: "author" };
    next = applyOperation(next as unknown as ModelDocument, eraId, { op: "set", tie }) as unknown as WorldDocument;
  }
  return next;
}

/**
 * Where the map previews suggested props: beside the point of each one's place
 * in the era, the props of one place stacked under each other (`stack`).
 * A place without a point there previews nothing.
 */
export function suggestionSpots(
  doc: WorldDocument,
  eraId: string,
  shown: readonly { move: PropMove; ticked: boolean }[],
  nameOf: (id: number) => string,
): { at: [number, number]; label: string; ticked: boolean; stack: number }[] {
  const stacked = new Map<number, number>();
  return shown.flatMap(({ move, ticked }) => {
    const at = cardSpot(doc as unknown as ModelDocument, "place", move.place, eraId);
    if (!at) return [];
    const stack = stacked.get(move.place) ?? 0;
    stacked.set(move.place, stack + 1);
    return [{ at, label: nameOf(move.prop), ticked, stack }];
  });
}
