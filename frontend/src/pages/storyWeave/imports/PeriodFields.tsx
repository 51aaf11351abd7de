// The start year and length of a story period, shared by both import dialogs.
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
