import type { Affinity } from "../../bridge/wireRelations";
import { AFFINITIES, AFFINITY_LABELS, labelForLevel } from "./relationModel";

/** "关系状态": the five levels and an empty choice; a chosen level also applies the label rule. */
export function LevelField(props: { level: Affinity | ""; label: string; emptyText: string; onChange: (level: Affinity | "", label: string) => void }) {
  return (
    <label>
      关系状态
      <select
        value={props.level}
        onChange={(e) => {
          const level = e.target.value as Affinity | "";
          props.onChange(level, level === "" ? props.label : labelForLevel(props.label, level));
        }}
      >
        <option value="">{props.emptyText}</option>
        {AFFINITIES.map((a) => (
          <option key={a} value={a}>
            {AFFINITY_LABELS[a]}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The problem line of a dialog, when there is one. */
export function ProblemLine({ text }: { text: string | null }) {
  return text ? (
    <p className="relspace-problem" role="alert">
      {text}
    </p>
  ) : null;
}
