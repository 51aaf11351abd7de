import { useEffect, useState, type FormEvent } from "react";
import { errorText } from "../../../bridge";
import type { ScriptWeaveSuggestion } from "../../../bridge/wireScriptWeave";
import { Dialog } from "../../../shell/Dialog";
import type { Document } from "../../../storyWeave/model/types";
import type { ImportHost, ScriptDialogState } from "./importHost";
import { chosenPeriod, currentYear, PeriodFields, toggled, useDialogStep, type PeriodChoice } from "./PeriodFields";
import { prepareScriptEvents, type PrepareSteps } from "./scriptPrepare";
import "./imports.css";

export const SCRIPT_IMPORT_PERIODS: PeriodChoice[] = [
  { label: "1 周", amount: 7, unit: "days" },
  { label: "30 天", amount: 30, unit: "days" },
  { label: "180 天", amount: 180, unit: "days" },
  { label: "1 年", amount: 365, unit: "days" },
];

const titlesOf = (document: Document) => new Set(document.facts.map((f) => f.title.trim()));

function suggestionLine(s: ScriptWeaveSuggestion, document: Document, existing: Set<string>): string {
  const track = document.tracks.find((t) => t.id === s.track)?.title ?? "";
  const episodes = " · 第 " + s.fromEpisode + (s.toEpisode !== s.fromEpisode ? "–" + s.toEpisode : "") + " 集 · " + track;
  return episodes + (existing.has(s.title.trim()) ? " · 已有同名事件" : "");
}

/**
 * "导入剧本事件": prepares the suggestions (quote, approval, permit, analysis)
 * once it is shown, then lets the author pick the events to add.
 */
export function ScriptEventImportDialog({
  dialog,
  host,
  steps,
  onClose,
  toast,
}: {
  dialog: ScriptDialogState;
  host: ImportHost;
  steps: PrepareSteps;
  onClose: () => void;
  toast: (text: string) => void;
}) {
  const [suggestions, setSuggestions] = useState<ScriptWeaveSuggestion[] | null>(null);
  const [selection, setSelection] = useState<Set<number>>(new Set());
  const [year, setYear] = useState(currentYear);
  const [choice, setChoice] = useState(1);
  const { busy, error, setError, act } = useDialogStep();
  const existing = titlesOf(dialog.document);

  useEffect(() => {
    const controller = new AbortController();
    prepareScriptEvents(steps, controller.signal).then(
      (analysis) => {
        if (controller.signal.aborted) return;
        if (!analysis) return onClose();
        const known = titlesOf(dialog.document);
        setSuggestions(analysis.events);
        setSelection(new Set(analysis.events.flatMap((s, i) => (known.has(s.title.trim()) ? [] : [i]))));
        if (analysis.error) setError(analysis.error);
      },
      (failure: unknown) => {
        if (controller.signal.aborted) return;
        toast(errorText(failure));
        onClose();
      },
    );
    return () => controller.abort();
    // Preparing runs once per book, anchor and document shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dialog.document, dialog.anchor]);

  if (!suggestions)
    return (
      <p className="weave-import-status" role="status">
        正在准备剧本事件
      </p>
    );

  const chosen = suggestions.filter((_, i) => selection.has(i));
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (chosen.length > 0) void act(() => host.importScriptEvents(dialog, chosen, chosenPeriod(year, SCRIPT_IMPORT_PERIODS[choice])));
  };
  const toggle = (i: number, on: boolean) => setSelection(toggled(selection, i, on));

  return (
    <Dialog label="导入剧本事件" className="draft-dialog weave-import-dialog" onCancel={() => !busy && onClose()}>
      <form noValidate onSubmit={submit}>
        <h2>导入剧本事件</h2>
        <PeriodFields year={year} setYear={setYear} choices={SCRIPT_IMPORT_PERIODS} choice={choice} setChoice={setChoice} disabled={busy} />
        <fieldset className="weave-import-suggestions" disabled={busy}>
          <legend>选择要加入脉络的事件</legend>
          {suggestions.map((s, i) => (
            <label key={i} className="weave-import-suggestion">
              <input type="checkbox" checked={selection.has(i)} onChange={(e) => toggle(i, e.target.checked)} />
              <span>
                <strong>{s.title}</strong>
                {suggestionLine(s, dialog.document, existing)}
                <br />
                {s.summary}
              </span>
            </label>
          ))}
        </fieldset>
        {error && <p role="alert">{error}</p>}
        <div className="weave-import-actions">
          <button type="button" disabled={busy} onClick={onClose}>
            取消
          </button>
          <button type="submit" className="button-primary" disabled={busy || chosen.length === 0}>
            {"导入 " + chosen.length + " 个事件"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
