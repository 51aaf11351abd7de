// The toolbar's import buttons: the arc import of a novel weave, the AI
// import of screenplay events (a paid control, hidden while AI is off) and
// the supplement from the novel, which counts the candidates no telling
// tells yet. The page only asks; the host runs every import.
import type { Page } from "./page";

interface ImportState {
  supplementIds: string[];
}

const states = new WeakMap<Page, ImportState>();
const stateOf = (page: Page) => {
  let state = states.get(page);
  if (!state) states.set(page, (state = { supplementIds: [] }));
  return state;
};

const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

/** The candidates the init's screenplay view lists. */
export function takeImportInit(page: Page, message: Record<string, unknown>): void {
  const script = message.script as { supplementIds?: unknown } | undefined;
  stateOf(page).supplementIds = strings(script?.supplementIds);
}

/** A newer candidate list after a save; one computed for another version is dropped. */
export function takeSupplement(page: Page, message: Record<string, unknown>, clientVersion: number): void {
  if (!page.episodes || message.clientVersion !== clientVersion) return;
  stateOf(page).supplementIds = strings(message.eventIds);
  showImportButtons(page);
}

function untold(page: Page): number {
  const told = new Set<string>();
  for (const part of page.model.parts) for (const o of part.occurrences) told.add(o.factId);
  return stateOf(page).supplementIds.filter((id) => !told.has(id)).length;
}

export function showImportButtons(page: Page): void {
  const importButton = page.el("weave-import") as HTMLButtonElement;
  const supplement = page.el("weave-supplement") as HTMLButtonElement;
  if (page.episodes) {
    importButton.textContent = "用 AI 从剧本整理事件";
    importButton.dataset.paid = "script";
    importButton.hidden = !page.model.flags.aiEnabled;
    const n = untold(page);
    supplement.textContent = "从小说补排（" + n + "）";
    supplement.hidden = n === 0;
  } else {
    importButton.textContent = "从正文篇章导入";
    delete importButton.dataset.paid;
    importButton.hidden = false;
    supplement.hidden = true;
  }
}

export function mountImportButtons(page: Page): void {
  const importButton = page.el("weave-import") as HTMLButtonElement;
  const supplement = page.el("weave-supplement") as HTMLButtonElement;
  for (const button of [importButton, supplement]) button.setAttribute("data-no-operation", "");
  importButton.addEventListener("click", () => {
    if (!page.episodes) return page.send({ type: "story-weave:import-arcs" });
    const box = importButton.getBoundingClientRect();
    page.send({ type: "story-weave:import-arcs", mode: "ai", anchor: { x: box.x, y: box.y, width: box.width, height: box.height } });
  });
  supplement.addEventListener("click", () => page.send({ type: "story-weave:import-arcs", mode: "dirad" }));
  page.onRedraw(() => showImportButtons(page));
}
