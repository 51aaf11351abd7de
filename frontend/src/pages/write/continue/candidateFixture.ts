// A frame run's basis and an empty guard, shared by the candidate tests.
import type { Guard } from "../../../bridge/wireContinue";
import type { Basis } from "./candidate";

export const TEST_BASIS: Basis = {
  mode: "frame",
  frameId: "f",
  title: "夜",
  slotKey: null,
  position: null,
  targetChars: 800,
  scope: "partial",
  deltaChars: 800,
  hasNote: false,
  rewrite: false,
  boundaries: [],
};

export const OK_GUARD: Guard = { replay: null, length: { kind: "ok" }, cutAt: null };
