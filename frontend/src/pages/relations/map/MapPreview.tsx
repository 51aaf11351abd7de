import type { PairPreviewRow, PersonPreview } from "./preview";

/** "人物速览": who the person is and the pairs it stands in. */
export function PersonPreviewCard(props: { preview: PersonPreview; onPickPair: (key: string) => void; onOpenCard: (() => void) | null }) {
  const { preview } = props;
  return (
    <aside className="relmap-preview" aria-label="人物速览">
      <h3>
        人物速览 · {preview.name}
        {preview.storyRole && <small>{preview.storyRole}</small>}
      </h3>
      <p>{preview.factions.length > 0 ? preview.factions.join("、") : "未分阵营"}</p>
      <p>{preview.direct}</p>
      <ul>
        {preview.rows.map((row) => (
          <li key={row.pairKey}>
            <button type="button" onClick={() => props.onPickPair(row.pairKey)}>
              {row.other} · {row.kinds}
            </button>
          </li>
        ))}
      </ul>
      {props.onOpenCard && (
        <button type="button" className="relmap-preview-link" onClick={props.onOpenCard}>
          打开人物卡 ↗
        </button>
      )}
    </aside>
  );
}

/** "关系速览": each identity relation of the pair with its source, span and statements. */
export function PairPreviewCard(props: { names: [string, string]; rows: PairPreviewRow[]; onEdit: () => void; onOpen: () => void }) {
  return (
    <aside className="relmap-preview" aria-label="关系速览">
      <h3>
        关系速览 · {props.names[0]} 与 {props.names[1]}
      </h3>
      <ul>
        {props.rows.map((row, i) => (
          <li key={i}>
            <strong>{row.kind}</strong> <span className="relmap-preview-source">{row.source}</span> {row.when}
            {row.statements.map((s) => (
              <span key={s} className="relmap-preview-statement">
                {s}
              </span>
            ))}
          </li>
        ))}
      </ul>
      <div className="relmap-preview-actions">
        <button type="button" onClick={props.onEdit}>
          编辑关系…
        </button>
        <button type="button" onClick={props.onOpen}>
          看完整变化 →
        </button>
      </div>
    </aside>
  );
}
