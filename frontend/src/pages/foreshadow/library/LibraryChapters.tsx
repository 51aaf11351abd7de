// The library's chapter side: the chapter table with its marks, and the
// panel of the chosen chapter with the reveals that stand in it.
import { ChapterTable } from "./ChapterTable";
import { chapterLabel, type ChapterCell, type LibraryModel, type Scene, type Units } from "./model";
import type { LibraryView } from "./useLibraryView";

export interface LibraryChaptersProps {
  model: LibraryModel;
  units: Units;
  script: boolean;
  view: LibraryView;
  filteredCell: ChapterCell | undefined;
  chapterScenes: Scene[];
  /** How many reveals stand in the chapter (a first read may hold fewer). */
  sceneCount: number;
  filteredPending: number;
  onShown?: (from: number, to: number) => void;
}

export function LibraryChapters({ model, units, script, view, filteredCell, chapterScenes, sceneCount, filteredPending, onShown }: LibraryChaptersProps) {
  const { unit } = units;
  const { filter, marks, chooseChapter, showReveal } = view;

  const clueNumbers = (s: Scene) => {
    const numbers = new Set<number>();
    for (const r of s.clues)
      for (const p of r.clue.passages) if (p.live && model.chapters.has(p.chapterId)) numbers.add(model.chapters.get(p.chapterId)!.number);
    return [...numbers].sort((a, b) => a - b);
  };

  return (
    <aside className="fl-table" data-tour-id="registry.chapters" aria-label={`${script ? "分集表" : "章节表"} · ${model.order.length}`}>
      <h3>
        {script ? "分集表" : "章节表"} <span className="fl-count">{model.order.length}</span>
      </h3>
      {model.order.length === 0 ? (
        <p className="fl-hint">{script ? "这份稿还没有分集。" : "书里还没有章节。"}</p>
      ) : (
        <>
          <ChapterTable model={model} units={units} script={script} selected={filter} marks={marks} onSelect={chooseChapter} onShown={onShown} />
          <p className="fl-legend">
            <span>颜色越深，已揭示越多</span> <span>有未揭示伏笔</span>
            {marks.clue.size > 0 && <span>伏笔在这{unit}</span>}
            {marks.reveal.size > 0 && <span>揭示在这{unit}</span>}
          </p>
          {filteredCell ? (
            <section className="fl-chapter-panel" aria-label={chapterLabel(filteredCell, units)}>
              <h4>{chapterLabel(filteredCell, units)}</h4>
              <p className="fl-hint">
                {sceneCount} 处相关情节{filteredPending > 0 ? ` · ${filteredPending} 条未揭示` : ""}
              </p>
              {chapterScenes.length === 0 ? (
                <p className="fl-hint">本{unit}暂无关联揭示。</p>
              ) : (
                chapterScenes.map((s) => {
                  const nums = clueNumbers(s);
                  const own = model.chapters.get(s.passage!.chapterId);
                  return (
                    <button key={s.entry.id} type="button" className="fl-chapter-reveal" onClick={() => showReveal(s.entry.id)}>
                      <strong>{s.entry.title}</strong>
                      {nums.length > 0 && <span>{`第 ${nums.join("、")} ${unit}`}</span>}
                      {own && <span>{`第 ${own.number} ${unit}`}</span>}
                    </button>
                  );
                })
              )}
            </section>
          ) : (
            <p className="fl-hint">
              点一{unit}，只看这一{unit}的伏笔和揭示。
            </p>
          )}
        </>
      )}
    </aside>
  );
}
