import { Fragment, useEffect } from "react";
import { SCREENPLAY_FORMATS, type ScreenplayFormat } from "../../bridge/api";
import type { ConversionSummary, QualityReminder } from "../../bridge/wireScriptPage";
import { Dialog } from "../../shell/Dialog";
import { MenuButton } from "../../shell/PopupMenu";
import type { PrintSheet } from "./printLayout";
import { isFixable, summaryText } from "./summary";

const FORMATS = Object.keys(SCREENPLAY_FORMATS) as ScreenplayFormat[];
const formatLabel = (f: ScreenplayFormat) => `${SCREENPLAY_FORMATS[f].label}（.${SCREENPLAY_FORMATS[f].extension}）`;

/** The conversion's summary, or how the last run ended while that run's message stands: the record may be an earlier run's. */
export function SummaryLine(props: {
  summary: ConversionSummary;
  outcome: string | null;
  catalogue: number[];
  reminders: number;
  undoable: boolean;
  onQuality: () => void;
  onUndo: () => void;
}) {
  const { summary } = props;
  return (
    <p className="script-summary" role="status">
      {props.outcome !== null ? (
        <span className="script-summary-outcome">{props.outcome}</span>
      ) : (
        <>
          <span>{summaryText(summary, props.catalogue)}</span>
          {summary.tidied > 0 && <span className="script-summary-tidied">已自动整理 {summary.tidied} 处</span>}
        </>
      )}
      <button type="button" className="script-link" onClick={props.onQuality}>
        质检 {props.reminders} 处提醒 · 查看
      </button>
      {props.undoable ? (
        <button type="button" className="script-link" onClick={props.onUndo}>
          撤销这次转换
        </button>
      ) : (
        <span className="script-summary-note">剧集、设定或故事脉络已改动，可手动删除生成的集。</span>
      )}
    </p>
  );
}

export function QualityPanel(props: {
  reminders: QualityReminder[];
  onClose: () => void;
  onOpen: (r: QualityReminder) => void;
  onFix: (r: QualityReminder) => void;
  onIgnore: (key: string) => void;
}) {
  const { reminders } = props;
  return (
    <aside className="script-quality" aria-label="质检">
      <header>
        <h3>质检</h3>
        <button type="button" aria-label="关闭质检" onClick={props.onClose}>
          ×
        </button>
      </header>
      {reminders.length === 0 && <p>本批通过程序质检。</p>}
      <ul>
        {reminders.map((r, i) => (
          <Fragment key={r.key + ":" + i}>
            {(i === 0 || reminders[i - 1].episodeId !== r.episodeId) && <li className="script-quality-episode">{r.title}</li>}
            <li className="script-quality-item">
              <button type="button" className="script-link" onClick={() => props.onOpen(r)}>
                {(r.serious ? "重点 · " : "") + r.message}
              </button>
              {isFixable(r.message) && (
                <button type="button" onClick={() => props.onFix(r)}>
                  修正
                </button>
              )}
              <button type="button" onClick={() => props.onIgnore(r.key)}>
                忽略
              </button>
            </li>
          </Fragment>
        ))}
      </ul>
    </aside>
  );
}

export function ExportMenu({ onExport, onPrint }: { onExport: (format: ScreenplayFormat) => void; onPrint: () => void }) {
  return (
    <MenuButton className="button" menuClassName="tab-menu script-export-menu" label="导出本集" content="导出本集">
      {(close) => (
        <>
          {FORMATS.map((f) => (
            <button key={f} type="button" role="menuitem" onClick={() => (close(), onExport(f))}>
              {formatLabel(f)}
            </button>
          ))}
          <button type="button" role="menuitem" onClick={() => (close(), onPrint())}>
            打印 / PDF
          </button>
        </>
      )}
    </MenuButton>
  );
}

export function DraftExportDialog(props: { empty: boolean; onExport: (f: ScreenplayFormat) => void; onPrint: () => void; onClose: () => void }) {
  const choose = (run: () => void) => () => (props.onClose(), run());
  return (
    <Dialog label="导出整份剧本稿" className="draft-dialog script-export-dialog" onCancel={props.onClose}>
      <h2>导出整份剧本稿</h2>
      <div className="script-export-choices">
        {FORMATS.map((f) => (
          <button key={f} type="button" className="button" disabled={props.empty} onClick={choose(() => props.onExport(f))}>
            {formatLabel(f)}
          </button>
        ))}
        <button type="button" className="button" disabled={props.empty} onClick={choose(props.onPrint)}>
          打印 / PDF
        </button>
      </div>
      <button type="button" className="button" onClick={props.onClose}>
        取消
      </button>
    </Dialog>
  );
}

/** The print layout: on screen it stays hidden; the print dialog opens on the frame after it is laid out. */
export function PrintView({ sheet, onDone }: { sheet: PrintSheet; onDone: () => void }) {
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      window.print();
      onDone();
    });
    return () => cancelAnimationFrame(frame);
  }, [sheet, onDone]);
  return (
    <div className="script-print" aria-hidden="true">
      <h1>{sheet.title}</h1>
      {sheet.logline !== undefined && <p>简介：{sheet.logline}</p>}
      {sheet.people && sheet.people.length > 0 && (
        <section>
          <h2>人物小传</h2>
          {sheet.people.map((p) => (
            <div key={p.name}>
              <h3>{p.name}</h3>
              {p.lines.map((l) => (
                <p key={l}>{l}</p>
              ))}
            </div>
          ))}
        </section>
      )}
      {sheet.episodes.map((e, i) => (
        <section key={i}>
          {e.heading && <h2>{e.heading}</h2>}
          {e.scenes.map((s, j) => (
            <div key={j} className="script-print-scene">
              {s.number && (
                <p>
                  <b>{s.number}</b> {s.place}
                </p>
              )}
              {s.cast && <p>{s.cast}</p>}
              {s.lines.map((l, k) => (
                <p key={k}>{l}</p>
              ))}
            </div>
          ))}
        </section>
      ))}
    </div>
  );
}
