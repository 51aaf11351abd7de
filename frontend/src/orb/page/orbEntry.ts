import { createHintController } from "../hint";
import { createSparkController, pageSparkDeps, type SparkController } from "../spark";
import { startOrbPage } from "./orbMain";

const root = document.getElementById("orb-root");
let spark: SparkController | null = null;

// The spark needs the drawn ball; it is there once the page has rendered.
function sparkOf(): SparkController | null {
  if (spark) return spark;
  const ball = document.querySelector<HTMLElement>("[data-testid=orb-ball]");
  if (!ball) return null;
  spark = createSparkController(
    pageSparkDeps(ball, {
      panel: () => {
        const panel = document.querySelector<HTMLElement>("[data-testid=orb-panel]");
        if (!panel) return null;
        const b = ball.getBoundingClientRect();
        const p = panel.getBoundingClientRect();
        const cx = b.left + b.width / 2;
        const cy = b.top + b.height / 2;
        return { left: p.left - cx, top: p.top - cy, right: p.right - cx, bottom: p.bottom - cy };
      },
      onChange: (feedback) => (ball.dataset.feedback = feedback),
    }),
  );
  return spark;
}

if (root)
  void startOrbPage(
    {
      start: (quiet) => sparkOf()?.celebrate(quiet),
      stop: () => sparkOf()?.stop(),
    },
    root,
    createHintController(),
  );
