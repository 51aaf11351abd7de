// The world document as the page composes it, and the era arithmetic every
// rule of the page builds on.

import type { Era, Feature, Tie, WorldDocument } from "../../../bridge/wireWorld";

export type { Era, Feature, Point, Reference, Tie, VersionRoute as Route, WorldDocument, WorldVersion as Version } from "../../../bridge/wireWorld";

/** A refusal of an editing step; its message is shown as it is. */
export class WorldRefusal extends Error {}

export type NewId = () => string;
export const randomId: NewId = () => crypto.randomUUID();

export const copyDocument = (doc: WorldDocument): WorldDocument => structuredClone(doc);

/** Position of each era id in the list. */
export const eraPositions = (eras: readonly Era[]): Map<string, number> => new Map(eras.map((era, i) => [era.id, i]));

interface Span {
  since: string;
  until?: string | null;
}

/** Half-open range of positions a row covers, or null when its span names unknown eras. */
export function spanRange(row: Span, positions: Map<string, number>, count: number): [number, number] | null {
  const start = positions.get(row.since);
  if (start === undefined) return null;
  if (row.until === undefined || row.until === null) return [start, count];
  const end = positions.get(row.until);
  if (end === undefined) return null;
  return [start, end];
}

export function inForce(row: Span, era: string, eras: readonly Era[]): boolean {
  const positions = eraPositions(eras);
  const at = positions.get(era);
  const range = spanRange(row, positions, eras.length);
  return at !== undefined && range !== null && range[0] <= at && at < range[1];
}

const pair = (a: number, b: number) => `${Math.min(a, b)}-${Math.max(a, b)}`;

export function tieKey(tie: Pick<Tie, "kind" | "from" | "to" | "mode">): string {
  switch (tie.kind) {
    case "holds":
      return `holds:${tie.to}`;
    case "at":
      return `at:${tie.from}`;
    case "stance":
      return `stance:${pair(tie.from, tie.to)}`;
    case "links":
    case "cut":
      return `${tie.kind}:${pair(tie.from, tie.to)}:${tie.mode ?? ""}`;
    default:
      return `${tie.kind}:${tie.from}-${tie.to}`;
  }
}

export const tiesInForce = (doc: WorldDocument, era: string): Tie[] => doc.ties.filter((tie) => inForce(tie, era, doc.eras));

export const featuresInForce = (doc: WorldDocument, era: string): Feature[] => doc.features.filter((feature) => inForce(feature, era, doc.eras));

export const isRouteLine = (feature: Feature): boolean => feature.shape === "line" && feature.role === "route";

export const routeTieId = (feature: Feature): string | null => (feature.ref && "tie" in feature.ref ? feature.ref.tie : null);
