import { rangeFill } from "../../../components/rangeFill";
import { useChapterTitles } from "../chapterTitles";
import { axisSpoken, axisTicks } from "../relationModel";
import type { Space } from "./useRelationSpace";

/** The map's chapter axis: the chapter the map shows, and the turns along the way. */
export function MapAxis({ space }: { space: Space }) {
  const { axis, setSelectedPair, setCursor, go, latestSelected, entries, ordinal, unit, marks } = space;
  const axisIndex = axis.selected ? axis.axis.indexOf(axis.selected) : -1;
  const [selected] = useChapterTitles(space.bookPath, [axis.selected]);
  const choose = (index: number) => {
    const chosen = axis.axis[index];
    setSelectedPair(null);
    setCursor(null);
    go({ cutoffChapterId: chosen && chosen !== axis.latest ? chosen.id : undefined });
  };
  if (axis.axis.length === 0) return null;
  return (
    <div className="relaxis" data-tour-id="relations.axis">
      <span>截至</span>
      <input
        type="range"
        min={0}
        max={axis.axis.length - 1}
        value={axisIndex}
        style={rangeFill(axisIndex, 0, axis.axis.length - 1)}
        aria-label="截至章节"
        aria-valuetext={selected ? axisSpoken(selected, latestSelected, entries) : undefined}
        onChange={(e) => choose(Number(e.target.value))}
        onKeyDown={(e) => e.key === "End" && (e.preventDefault(), choose(axis.axis.length - 1))}
        list="relaxis-ticks"
      />
      <output>
        第 {ordinal} {unit}
      </output>
      {!latestSelected && (
        <button type="button" onClick={() => choose(axis.axis.length - 1)}>
          回到最新
        </button>
      )}
      <span className="relaxis-ticks" aria-hidden>
        {axisTicks(axis.axis).join(" · ")}
      </span>
      <span className="relaxis-marks">
        {[...marks.entries()]
          .filter(([n]) => n >= 1)
          .sort((x, y) => x[0] - y[0])
          .slice(0, 12)
          .map(([n, names]) => (
            <button
              key={n}
              type="button"
              title={`第 ${n} ${unit} · ${names.join("、")}`}
              aria-label={`跳到第 ${n} ${unit}转折`}
              onClick={() => choose(axis.axis.findIndex((c) => c.ordinal === n))}
            >
              {n}
            </button>
          ))}
      </span>
    </div>
  );
}
