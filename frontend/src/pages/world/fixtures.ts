// Small boards for the page's tests: named eras, places standing from the
// first era, and ids counted from a prefix.
import type { BoardCard, TieKind } from "../../bridge/wireWorld";
import type { Feature, Tie, WorldDocument } from "./model/document";

export const counter = (prefix = "n") => {
  let n = 0;
  return () => `${prefix}${++n}`;
};

export function testBoard(eras: string[], places: Record<number, [number, number]> = {}, ties: Tie[] = []): WorldDocument {
  const features: Feature[] = Object.entries(places).map(([id, point]) => ({
    id: `p${id}`,
    shape: "point",
    role: "place",
    points: [point],
    name: "",
    since: eras[0],
    ref: { entity: Number(id) },
  }));
  return {
    version: 4,
    map: { width: 1000, height: 640, base: { kind: "none", style: "sketch", seed: 7, opacity: 1 } },
    eras: eras.map((id) => ({ id, title: id, weaveFactIds: [] })),
    ties,
    features,
    versions: [],
  };
}

export const tie = (id: string, kind: TieKind, from: number, to: number, more: Partial<Tie> = {}): Tie => ({
  id,
  kind,
  from,
  to,
  source: "author",
  since: "e1",
  ...more,
});

export const testCards = (list: [number, string, string][]): BoardCard[] =>
  list.map(([id, type, name]) => ({ id, type, name, aliases: [], source: "manual", parentId: null }));
