// The display switches of the band: whether the structure track shows, and
// how (or whether) the mood track labels its cells. Both are kept in local
// storage, so every chapter and every start shows the band the same way.
import { useCallback, useId, useState } from "react";
import "./bandSwitches.css";

export type MoodLabelMode = "off" | "icon" | "text";

export const STRUCTURE_KEY = "quillstead:chapter-structure";
export const MOOD_LABELS_KEY = "quillstead:reader-mood-labels";

const read = (key: string): string | null => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const write = (key: string, value: string) => {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A storage that refuses keeps the switch for this page only.
  }
};

export const storedStructureSwitch = () => read(STRUCTURE_KEY) !== "off";
export function storedMoodLabels(): MoodLabelMode {
  const v = read(MOOD_LABELS_KEY);
  return v === "off" || v === "text" ? v : "icon";
}

/** The margin's heading, which is also the band's accessible label. */
export function bandHeading(showStructure: boolean, moodMode: MoodLabelMode): string {
  const mood = moodMode !== "off";
  if (showStructure && mood) return "结构与心理";
  if (showStructure) return "章节结构";
  if (mood) return "读者心理";
  return "本章计划";
}
/**
 * What an empty margin is for and how to fill it, for the tracks shown; null
 * with neither track, where the band carries only the chapter's plan.
 */
export function emptyBandHint(showStructure: boolean, moodMode: MoodLabelMode): string | null {
  const mood = moodMode !== "off";
  if (!showStructure && !mood) return null;
  const what = [
    showStructure ? "左栏是本章的主结构：这一章分几段、每段在讲什么。" : "",
    mood ? `${showStructure ? "右边的色带" : "色带"}是读者读到每一行时的心理：好奇、紧张、气愤……` : "",
  ].join("");
  const how = [showStructure ? "右键左栏选“在此处增加结构”" : "", mood ? "右键色带选“在此行添加读者心理”" : ""].filter(Boolean).join("，");
  return `${what}${how}；也可以用顶栏的“AI 整理”自动整理。`;
}

export const bandLabel = (showStructure: boolean, moodMode: MoodLabelMode) =>
  showStructure && moodMode !== "off" ? "章节结构与读者心理" : bandHeading(showStructure, moodMode);

export function useBandSwitches() {
  const [showStructure, setStructure] = useState(storedStructureSwitch);
  const [moodMode, setMood] = useState(storedMoodLabels);
  const setShowStructure = useCallback((on: boolean) => {
    write(STRUCTURE_KEY, on ? "on" : "off");
    setStructure(on);
  }, []);
  const setMoodMode = useCallback((mode: MoodLabelMode) => {
    write(MOOD_LABELS_KEY, mode);
    setMood(mode);
  }, []);
  return { showStructure, setShowStructure, moodMode, setMoodMode };
}

const MOOD_CHOICES: [MoodLabelMode, string][] = [
  ["off", "关闭"],
  ["icon", "图标"],
  ["text", "文字"],
];

export function BandSwitches({
  showStructure,
  moodMode,
  onStructure,
  onMood,
}: {
  showStructure: boolean;
  moodMode: MoodLabelMode;
  onStructure: (on: boolean) => void;
  onMood: (mode: MoodLabelMode) => void;
}) {
  const group = useId();
  return (
    <div className="stage-band-switches">
      <button type="button" className="stage-switch" aria-pressed={showStructure} title="显示或隐藏左侧章节主结构" onClick={() => onStructure(!showStructure)}>
        正文结构{" "}
      </button>
      <div role="radiogroup" aria-label="读者心理" className="stage-switch-moods">
        <span aria-hidden="true">读者心理</span>
        {MOOD_CHOICES.map(([value, label]) => (
          <label key={value}>
            <input type="radio" name={group} value={value} checked={moodMode === value} onChange={() => onMood(value)} />
            {label}
          </label>
        ))}
      </div>
    </div>
  );
}
