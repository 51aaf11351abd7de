// What both import dialogs share: the start year and length of a story
// period, and one step at a time with its error line.
import { useState } from "react";
import { errorText } from "../../../bridge";
import { storyPeriod, typedYear, type PeriodUnit, type StoryPeriod } from "./period";

export interface PeriodChoice {
  label: string;
  amount: number;
  unit: PeriodUnit;
}

export function PeriodFields({
  year,
  setYear,
  choices,
  choice,
  setChoice,
  disabled,
}: {
  year: string;
  setYear: (year: string) => void;
  choices: readonly PeriodChoice[];
  choice: number;
  setChoice: (index: number) => void;
  disabled: boolean;
}) {
  return (
    <div className="weave-import-period">
      <label>
        起始年
        <input
          type="number"
          min={1}
          max={9999}
          step={1}
          required
          value={year}
          disabled={disabled}
          data-autofocus=""
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setYear(e.target.value)}
        />
      </label>
      <label>
        预计时长
        <select value={choice} disabled={disabled} onChange={(e) => setChoice(Number(e.target.value))}>
          {choices.map((c, i) => (
            <option key={c.label} value={i}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

/** The period typed; throws the period text for a year outside 1 to 9999. */
export function chosenPeriod(year: string, choice: PeriodChoice): StoryPeriod {
  return storyPeriod(typedYear(year), choice.amount, choice.unit);
}

export const currentYear = () => String(new Date().getFullYear());

/** Runs one step at a time: controls are disabled meanwhile, and a failure's text goes to the error line. */
export function useDialogStep() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const act = async (step: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await step();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, act };
}

/** A copy of `set` with `item` in or out. */
export function toggled<T>(set: ReadonlySet<T>, item: T, on: boolean): Set<T> {
  const next = new Set(set);
  if (on) next.add(item);
  else next.delete(item);
  return next;
}
