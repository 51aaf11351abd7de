// New record ids: the kind, "-" and a random token, so that weaves that grow
// apart (a novel's and a screenplay's) never hand out the same id.
import type { IdKind } from "./types";

export function randomToken(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function newId(kind: IdKind): string {
  return `${kind}-${randomToken()}`;
}
