import { useState, type FormEvent } from "react";
import { Dialog } from "../../../shell/Dialog";
import type { ArcDialogState, ImportHost } from "./importHost";
import { chosenPeriod, currentYear, PeriodFields, toggled, useDialogStep, type PeriodChoice } from "./PeriodFields";
import "./imports.css";

export const ARC_IMPORT_PERIODS: PeriodChoice[] = [
  { label: "3 天", amount: 3, unit: "days" },
  { label: "1 周", amount: 7, unit: "days" },
  { label: "1 个月", amount: 1, unit: "months" },
  { label: "3 个月", amount: 3, unit: "months" },
  { label: "6 个月", amount: 6, unit: "months" },
  { label: "1 年", amount: 1, unit: "years" },
  { label: "3 年", amount: 3, unit: "years" },
  { label: "10 年", amount: 10, unit: "years" },
  { label: "30 年", amount: 30, unit: "years" },
  { label: "50 年", amount: 50, unit: "years" },
];

const bears = (c: { facts: string[]; parts: string[] }) =>
  [c.facts.length > 0 ? "事件" : null, c.parts.length > 0 ? "读序篇章" : null].filter(Boolean).join("、");

/**
 * "故事大概发生在什么时候？": the period and the same-name choices of an arc
 * import. Only "先不用" puts the automatic offer off for good; Escape and
 * closing just close it, so a stray key does not lose the offer.
 */
export function ArcImportDialog({ dialog, host, onClose }: { dialog: ArcDialogState; host: ImportHost; onClose: () => void }) {
  const [year, setYear] = useState(currentYear);
  const [choice, setChoice] = useState(3);
  // The choices belong to the weave they were made on.
  const [overwrite, setOverwrite] = useState<{ version: number; titles: Set<string> }>({ version: dialog.clientVersion, titles: new Set() });
  const { busy, error, act } = useDialogStep();
  const titles = overwrite.version === dialog.clientVersion ? overwrite.titles : new Set<string>();

  const toggle = (title: string, on: boolean) => setOverwrite({ version: dialog.clientVersion, titles: toggled(titles, title, on) });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void act(async () => host.importArcs(dialog, chosenPeriod(year, ARC_IMPORT_PERIODS[choice]), titles));
  };

  return (
    <Dialog label="故事大概发生在什么时候？" className="draft-dialog weave-import-dialog" onCancel={() => !busy && onClose()}>
      <form noValidate onSubmit={submit}>
        <h2>故事大概发生在什么时候？</h2>
        <p>按正文篇章和章数生成事件与读序。导入后可一步撤销。</p>
        <p>分篇穿插出现时，用首次连续出现的章节确定场景时间。后续讲述保留各自章位，指向同一场景。</p>
        <PeriodFields year={year} setYear={setYear} choices={ARC_IMPORT_PERIODS} choice={choice} setChoice={setChoice} disabled={busy} />
        {dialog.conflicts.length > 0 && (
          <fieldset className="weave-import-conflicts" disabled={busy}>
            <legend>同名内容</legend>
            <p>勾选后会一并替换原时间、子事件、读序和讲述要点。</p>
            {dialog.conflicts.map((c) => (
              <div key={c.title} className="weave-import-conflict">
                <strong>{c.title}</strong>
                <span>{bears(c)}</span>
                <label>
                  <input type="checkbox" checked={titles.has(c.title)} onChange={(e) => toggle(c.title, e.target.checked)} />
                  用正文覆盖
                </label>
              </div>
            ))}
          </fieldset>
        )}
        {error && <p role="alert">{error}</p>}
        <div className="weave-import-actions">
          <button type="button" disabled={busy} onClick={() => void act(() => host.dismissArcImport(dialog))}>
            {dialog.automatic ? "先不用" : "取消"}
          </button>
          <button type="submit" className="button-primary" disabled={busy}>
            导入篇章
          </button>
        </div>
      </form>
    </Dialog>
  );
}
