import type { BatchResult, OrbController } from "./orbController";

/** What became of each dropped entry; a recorded one opens in the library. */
export function BatchPanel({ orb, results }: { orb: OrbController; results: BatchResult[] }) {
  const recorded = results.filter((r) => r.id !== null).length;
  return (
    <section className="orb-recent" aria-label="拖入结果">
      <h2 className="orb-panel-title">
        收录了 {recorded} / {results.length} 项
      </h2>
      <ul>
        {results.map((r, i) => (
          <li key={i}>
            {r.id !== null ? (
              <button type="button" className="orb-recent-item" onClick={() => void orb.act("library", r.id)}>
                <span className="orb-recent-body">{r.name}</span>
                <span className="orb-recent-place">已收录</span>
              </button>
            ) : (
              <p className="orb-recent-item orb-batch-failure">
                <span className="orb-recent-body">{r.name}</span>
                <span>{r.error}</span>
              </p>
            )}
          </li>
        ))}
      </ul>
      <div className="orb-notice-bar">
        <button type="button" className="orb-quiet-button" onClick={() => void orb.closePanel()}>
          关闭
        </button>
      </div>
    </section>
  );
}
