// The head of the foreshadow edit dialog: the clues and reveal being edited,
// where their passages stand, and what the chosen tab will do to the reveal.
import type { AnchorView } from "../../bridge/wireForeshadow";
import type { EditSubject, EditTab, SubjectClue, SubjectReveal } from "./editSubject";
import type { ChapterTable } from "./revealChoices";

function passageProblem(p: AnchorView | null, noun: string): string | null {
  if (!p) return null;
  if (p.state === "deleted") return "已删除";
  if (p.state === "changed") return p.live ? "原文已改动" : `${noun}已改动，位置待确认`;
  return p.live ? null : `${noun}待核对`;
}

interface Line {
  key: string;
  icon: string;
  chapter: string;
  text: string;
  fate?: string;
  problem: string | null;
}

interface EditSummaryProps {
  subject: EditSubject;
  reveal: SubjectReveal | null;
  tab: EditTab;
  chapters: ChapterTable;
  unit: string;
}

export function EditSummary({ subject, reveal, tab, chapters, unit }: EditSummaryProps) {
  const chapterText = (p: AnchorView | null, noun: string) => {
    if (!p) return "待揭示";
    const c = chapters.get(p.chapterId);
    if (c) return `第 ${c.number} ${unit}`;
    return p.chapterTitle || noun;
  };
  const clueLine = (c: SubjectClue): Line => {
    const first = c.passages[0] ?? null;
    const more = c.passages.length > 1 ? ` 等 ${c.passages.length} 处` : "";
    return { key: `c${c.id}`, icon: "◆", chapter: chapterText(first, "伏笔"), text: (first?.quote ?? "") + more, problem: passageProblem(first, "原文") };
  };
  const revealLine = (r: SubjectReveal, fate?: string): Line => ({
    key: `r${r.story.id}`,
    icon: "◇",
    chapter: r.source ? chapterText(r.source, "揭示") : "待揭示",
    text: r.story.title,
    fate,
    problem: passageProblem(r.source, "揭示原文"),
  });
  const summary: Line[] = [];
  let more: string | null = null;
  const clueList = subject.kind === "batch" ? subject.clues : subject.kind === "clue" ? [subject.clue] : [];
  if (subject.kind === "reveal") {
    summary.push(revealLine(subject.reveal));
    for (const p of subject.sources.slice(0, 3))
      summary.push({ key: `a${p.id}`, icon: "◆", chapter: chapterText(p, "伏笔"), text: p.quote, problem: passageProblem(p, "原文") });
    if (subject.sources.length > 3) more = `还有 ${subject.sources.length - 3} 处`;
  } else {
    for (const c of clueList.slice(0, 3)) summary.push(clueLine(c));
    if (clueList.length > 3) more = `还有 ${clueList.length - 3} 条`;
  }

  return (
    <section className="fs-edit-summary" aria-label="正在编辑的伏笔与揭示">
      <ul>
        {summary.map((l) => (
          <li key={l.key}>
            <span aria-hidden="true">{l.icon}</span> <span className="fs-edit-chapter">{l.chapter}</span> <span className="fs-edit-text">{l.text}</span>
            {l.problem && <span className="fs-edit-problem"> {l.problem}</span>}
          </li>
        ))}
        {subject.kind === "clue" &&
          (reveal ? (
            (() => {
              const l = revealLine(reveal, tab === "relation" ? "会被换掉" : tab === "create" ? "会留着" : undefined);
              return (
                <li key={l.key}>
                  <span aria-hidden="true">{l.icon}</span> <span className="fs-edit-chapter">{l.chapter}</span> <span className="fs-edit-text">{l.text}</span>
                  {l.fate && <span className="fs-edit-fate"> {l.fate}</span>}
                  {l.problem && <span className="fs-edit-problem"> {l.problem}</span>}
                </li>
              );
            })()
          ) : (
            <li className="fs-edit-none">还没安排揭示</li>
          ))}
      </ul>
      {more && <p className="fs-edit-more">{more}</p>}
      {subject.kind === "batch" && subject.replacing > 0 && <p className="fs-edit-more">其中 {subject.replacing} 条已有揭示，会换成这次安排的。</p>}
    </section>
  );
}
