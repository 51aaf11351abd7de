import type { StateCreator } from "zustand";

/**
 * A part of the app store: its own state and actions, reading and writing
 * only what `Needs` names of the other parts. The parts are composed into the
 * one store in appStore.ts, where the compiler checks that each part's needs
 * are met by the others.
 */
export type Slice<Own, Needs = unknown> = StateCreator<Own & Needs, [], [], Own>;
