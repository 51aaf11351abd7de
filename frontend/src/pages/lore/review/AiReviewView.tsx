import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { api as bookApi, type EntitySummary } from "../../../bridge/api";
import { aiStatusOf } from "../../../shell/analysis/aiStatus";
import { usePanelTour } from "../../../shell/TourLayer";
import { useAppStore } from "../../../store/appStore";
import type { TypeChoice } from "../loreList";
import { CandidateEntry } from "./CandidateEntry";
import { ArcEntry, ChangeEntry } from "./ReviewEntries";
import { ReviewGroup } from "./ReviewGroup";
import { ARC_GROUP, CHANGE_GROUP, ReviewController, type ReviewApi, type ReviewDeps } from "./reviewController";
import { buildSections, headLine } from "./reviewModel";
import "./aiReview.css";

export interface AiReviewViewProps extends Omit<ReviewDeps, "bookPath" | "api"> {
  bookPath: string;
  api?: ReviewApi;
  /** The book's live cards, for attaching and the hierarchy hint. */
  entities: readonly EntitySummary[];
  entityTypes: readonly TypeChoice[];
  /** While a run works the page shows nothing but keeps what the author decided. */
  paused?: boolean;
}

const NO_KEYS: readonly string[] = [];
const ARC_NOTE = "这些章节的篇章是以前 AI 分的。勾上的照建议改，没勾的不改；你亲手设的篇章不会动。";
const CHANGE_NOTE = "同一项资料前后说法不一样，AI 对照两处原文核实过。勾上的记成“从那一章起”的一行，原来的说法留着；没勾的不改。";

/** The review of an organise run's results, in place of the setting cards. */
export function AiReviewView(props: AiReviewViewProps) {
  const { bookPath, entities, entityTypes, api = bookApi, paused = false, ...rest } = props;
  const deps = { ...rest, api };
  const [review] = useState(() => new ReviewController({ bookPath, ...deps }));
  review.follow(deps);
  const s = useSyncExternalStore(review.subscribe, review.getState);
  useEffect(() => {
    void review.load();
    return () => review.dispose();
  }, [review]);
  // Other writers move the book's AI status (a run ends, another window confirms): the rows follow.
  const status = useAppStore(aiStatusOf);
  useEffect(() => review.followStatus(status), [review, status]);
  const book = review.book();
  const sections = useMemo(() => (s.phase === "ready" ? buildSections(book) : []), [book, s.phase]);
  const groups = useMemo(() => book.groups(), [book]);
  const cardNames = useMemo(() => new Set(entities.flatMap((e) => [e.name, ...e.aliases])), [entities]);
  // The tour starts from the candidate list, so it comes by itself only when there is one.
  const tour = usePanelTour("lore-review", !paused && s.phase === "ready" && book.pending.length > 0);

  if (paused) return null;
  if (s.phase === "loading") return <div className="ai-review" aria-busy="true" />;
  const back = (
    <button type="button" className="button" onClick={review.later}>
      返回设定
    </button>
  );
  if (s.phase === "failed")
    return (
      <div className="ai-review ai-review-message" role="alert">
        <p>没能读取 AI 找到的设定：{s.error}</p>
        {back}
      </div>
    );
  const pending = book.pending;
  if (pending.length === 0 && s.arcs.length === 0 && s.changes.length === 0)
    return (
      <div className="ai-review ai-review-message">
        <p>没有要确认的设定了。</p>
        {back}
      </div>
    );

  const tickedPending = pending.filter((c) => s.picked.has(c.id)).length;
  const leftOut = pending.filter((c) => !s.picked.has(c.id) && s.seenSections.has(book.sectionOf(c))).length;
  const mainLabel = pending.length > 0 ? `加入设定库（${tickedPending}）` : `确认（${s.pickedArcs.size + s.pickedChanges.size}）`;
  const waitsFor = (candidateId: number | null) => {
    if (candidateId === null) return null;
    const c = book.byId.get(candidateId);
    return c && !s.merges.has(c.id) && !s.picked.has(c.id) ? c.name : null;
  };
  const shownArcs = review.shownIn(ARC_GROUP);
  const shownChanges = review.shownIn(CHANGE_GROUP);

  return (
    <div className="ai-review" aria-busy={s.busy}>
      <header className="ai-review-head">
        <div>
          <h2 className="ai-review-title">确认设定</h2>
          <p className="ai-review-line">{headLine(pending.length, s.changes.length)}</p>
        </div>
        <button type="button" className="ai-review-help" aria-label="怎么用" title="怎么用" onClick={tour.open}>
          ?
        </button>
      </header>
      <div className="ai-review-body">
        {(s.arcs.length > 0 || s.changes.length > 0) && (
          <div className="ai-review-groups" data-tour-id="review.groups">
            {s.arcs.length > 0 && (
              <ReviewGroup
                title="篇章调整"
                unit="处"
                total={s.arcs.length}
                ticked={s.pickedArcs.size}
                open={s.arcsOpen}
                note={ARC_NOTE}
                onToggle={() => review.toggleSection(ARC_GROUP)}
                onTickAll={() => review.tickAll(ARC_GROUP)}
                hidden={Math.max(0, s.arcs.length - shownArcs)}
                onMore={() => review.showMore(ARC_GROUP)}
              >
                {s.arcs.slice(0, shownArcs).map((p, i) => (
                  <ArcEntry key={p.ids.join(",")} proposal={p} ticked={s.pickedArcs.has(i)} onToggle={() => review.toggleArc(i)} />
                ))}
              </ReviewGroup>
            )}
            {s.changes.length > 0 && (
              <ReviewGroup
                title="资料变化"
                unit="处"
                total={s.changes.length}
                ticked={s.pickedChanges.size}
                open={s.changesOpen}
                note={CHANGE_NOTE}
                onToggle={() => review.toggleSection(CHANGE_GROUP)}
                onTickAll={() => review.tickAll(CHANGE_GROUP)}
                hidden={Math.max(0, s.changes.length - shownChanges)}
                onMore={() => review.showMore(CHANGE_GROUP)}
              >
                {s.changes.slice(0, shownChanges).map((ch) => {
                  const ticked = s.pickedChanges.has(ch.id);
                  return (
                    <ChangeEntry
                      key={ch.id}
                      change={ch}
                      ticked={ticked}
                      waitsFor={ticked ? waitsFor(ch.candidateId) : null}
                      onToggle={() => review.toggleChange(ch.id)}
                    />
                  );
                })}
              </ReviewGroup>
            )}
          </div>
        )}
        {sections.length > 0 && (
          <div className="ai-review-sections" data-tour-id="review.list">
            {sections.map((section) => {
              const shown = review.shownIn(section.key);
              const open = s.openSections.has(section.key);
              return (
                <ReviewGroup
                  key={section.key}
                  title={section.title}
                  unit="个"
                  total={section.rows.length}
                  ticked={section.rows.filter((r) => s.picked.has(r.candidate.id)).length}
                  open={open}
                  onToggle={() => review.toggleSection(section.key)}
                  onTickAll={() => review.tickAll(section.key)}
                  hidden={Math.max(0, section.rows.length - shown)}
                  onMore={() => review.showMore(section.key)}
                >
                  {open &&
                    section.rows
                      .slice(0, shown)
                      .map((row) => (
                        <CandidateEntry
                          key={row.candidate.id}
                          book={book}
                          row={row}
                          review={review}
                          ticked={s.picked.has(row.candidate.id)}
                          tickedConflicts={s.conflicts.get(row.candidate.id) ?? NO_KEYS}
                          suggestion={book.sameGroupSuggestion(row.candidate, groups)}
                          types={entityTypes}
                          cards={entities}
                          cardNames={cardNames}
                          picking={s.picking === row.candidate.id}
                          busy={s.busy}
                        />
                      ))}
                </ReviewGroup>
              );
            })}
          </div>
        )}
      </div>
      <footer className="ai-review-foot">
        <p className="ai-review-left">{leftOut > 0 && `展开看过的分类里没勾的 ${leftOut} 个以后不再提示；`}没展开的分类留着下次再看</p>
        <button type="button" className="button" onClick={review.later}>
          稍后再说
        </button>
        <button type="button" className="button button-primary" data-tour-id="review.confirm" disabled={s.busy} onClick={() => void review.confirm()}>
          {mainLabel}
        </button>
      </footer>
    </div>
  );
}
