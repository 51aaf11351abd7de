import { createRoot } from "react-dom/client";
import { subscribe } from "../../bridge/events";
import { inspirationLibrary, stageImage } from "../../bridge/wireInspiration";
import { orbApi, type OrbAppearance, type ShortcutStatus } from "../../bridge/wireOrb";
import type { HintController } from "../hint";
import { OrbController, type Spark } from "./orbController";
import { OrbPage } from "./OrbPage";

/** The page root takes the look and the theme ("auto" follows the system). */
export function applyOrbAppearance({ theme, look }: OrbAppearance, root: HTMLElement = document.documentElement) {
  root.dataset.look = look;
  if (theme === "auto") delete root.dataset.theme;
  else root.dataset.theme = theme;
}

/** Starts the orb page: every listener first, then the back end is told the page is ready. */
export async function startOrbPage(spark: Spark, mount: HTMLElement, hint?: HintController): Promise<OrbController> {
  const orb = new OrbController({
    api: { ...orbApi, catalog: inspirationLibrary.catalog, addText: inspirationLibrary.addText, addBytes: inspirationLibrary.addBytes, stageImage },
    spark,
    applyAppearance: (a) => applyOrbAppearance(a),
    reducedMotion: () => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false,
  });
  const subs = [
    subscribe<{ ball?: unknown; panel?: unknown }>("orb-placement", (p) => orb.placement(p ?? {})),
    subscribe("orb-state", () => void orb.intake().catch(() => {})),
    subscribe<OrbAppearance>("orb-appearance", (a) => orb.appearance(a)),
    subscribe<ShortcutStatus>("inspiration-status", (s) => orb.statusChanged(s)),
    subscribe("inspiration-changed", () => void orb.reloadCatalog().catch(() => {})),
    subscribe("inspiration-recorded", () => {}),
    subscribe("orb-close-requested", () => void orb.closeRequested()),
    subscribe("orb-save-before-exit", () => void orb.saveBeforeExit()),
    subscribe("orb-save-before-hide", () => void orb.saveBeforeHide()),
  ];
  createRoot(mount).render(<OrbPage orb={orb} hint={hint} />);
  await Promise.all(subs.map((s) => s.listening));
  await orb.start();
  return orb;
}
