import type { Overflow } from "../../../bridge/wireContinue";
import { priceText, type Quote } from "../../../shell/CostApproval";
import type { Candidate } from "./candidate";
import { candidateLines } from "./panelController";
import type { Replaced } from "./placement";
import { SentMaterial } from "./SentMaterial";
import "./continue.css";

export interface CandidateCardProps {
  candidate: Candidate;
  /** The price of a new run: the last preview's range, or an approximate one. */
  price: Quote;
  /** What a rewrite's adoption replaces, marked in the text below the card. */
  replaced?: Replaced | null;
  onAdopt: (line?: number) => void;
  onStop: () => void;
  onDiscard: () => void;
  onRegenerate: (how: "continue" | "again" | "skipReplay") => void;
  onStrip: () => void;
  onHint: (action: string) => void;
}

const PHASE_TEXT: Record<Candidate["phase"], string> = {
  asking: "正在准备…",
  streaming: "正在生成…",
  ready: "生成完成",
  interrupted: "已中断",
  accepting: "正在采纳…",
};

/** The streamed or finished candidate inside the text, with what the author can do with it. */
export function CandidateCard({ candidate, price, replaced, onAdopt, onStop, onDiscard, onRegenerate, onStrip, onHint }: CandidateCardProps) {
  const { phase, guard, error, overflow } = candidate;
  const running = phase === "asking" || phase === "streaming";
  const settled = phase === "ready" || phase === "interrupted";
  const { body, extra } = running ? { body: candidate.raw.split("\n").filter((l) => l.trim() !== ""), extra: [] } : candidateLines(candidate);
  const short = guard?.length.kind === "short";
  const again = priceText(price) + (price.approximate ? "（约）" : "");
  return (
    <div className="continue-card" role="group" aria-label="续写候选" aria-busy={running}>
      <header className="continue-card-head">
        <span>{candidate.recovered ? "未采纳的续写" : PHASE_TEXT[phase]}</span>
        {candidate.fen !== null && <span className="continue-card-cost">{priceText({ minFen: candidate.fen, maxFen: candidate.fen })}</span>}
      </header>
      {candidate.basis.rewrite && replaced && replaced.paragraphs > 0 && (
        <p className="continue-card-replaces">{`采纳后替换下面划掉的原文：${replaced.paragraphs} 段，约 ${replaced.chars} 字`}</p>
      )}
      {error && (
        <p className="continue-card-error" role="alert">
          {error}
        </p>
      )}
      {candidate.unkept && (
        <p className="continue-card-error" role="alert">
          {candidate.unkept}
        </p>
      )}
      {overflow && <OverflowHints overflow={overflow} onHint={onHint} />}
      <CandidateLines lines={body} offset={0} settled={settled} onAdopt={onAdopt} />
      {extra.length > 0 && (
        <div className="continue-card-extra">
          <p className="continue-card-note">超出的部分，默认不采纳</p>
          <CandidateLines lines={extra} offset={body.length} settled={settled} onAdopt={onAdopt} />
        </div>
      )}
      {settled && guard?.replay && (
        <div className="continue-card-replay">
          <p>{`约 ${guard.replay.chars} 字和前文重复`}</p>
          <button type="button" onClick={onStrip}>
            去掉重复部分（免费）
          </button>
          <button type="button" onClick={() => onRegenerate("skipReplay")} title={again}>
            跳过前文重生成
          </button>
        </div>
      )}
      {candidate.receipt && <SentMaterial receipt={candidate.receipt} />}
      <footer className="continue-card-actions">
        {running ? (
          <button type="button" onClick={onStop}>
            停止
          </button>
        ) : (
          <>
            <button type="button" className="is-primary" disabled={!settled || body.length === 0} onClick={() => onAdopt()}>
              采纳
            </button>
            {(phase === "interrupted" || short) && (
              <button type="button" disabled={!settled} onClick={() => onRegenerate("continue")} title={again}>
                接着写
              </button>
            )}
            <button type="button" disabled={!settled} onClick={() => onRegenerate("again")} title={again}>
              换一版
            </button>
            <button type="button" disabled={!settled} onClick={onDiscard}>
              放弃
            </button>
            <span className="continue-card-price">{`重新生成 ${again}`}</span>
          </>
        )}
      </footer>
    </div>
  );
}

function CandidateLines({ lines, offset, settled, onAdopt }: { lines: string[]; offset: number; settled: boolean; onAdopt: (line: number) => void }) {
  return (
    <ol className="continue-card-lines">
      {lines.map((line, i) => (
        <li key={offset + i}>
          <span>{line}</span>
          {settled && (
            <button type="button" className="continue-card-upto" onClick={() => onAdopt(offset + i)}>
              采纳到这里
            </button>
          )}
        </li>
      ))}
    </ol>
  );
}

function OverflowHints({ overflow, onHint }: { overflow: Overflow; onHint: (action: string) => void }) {
  return (
    <div className="continue-card-overflow">
      <p>{`需要 ${overflow.needed} 字，上限 ${overflow.budget} 字`}</p>
      {overflow.hints.map((h) => (
        <button type="button" key={h.action} onClick={() => onHint(h.action)}>
          {h.text}
        </button>
      ))}
    </div>
  );
}

/** The chip of a chapter's unadopted text; shown only while no candidate is. */
export function RecoveryChip({ rewrite, disabled, onRestore }: { rewrite: boolean; disabled: boolean; onRestore: () => void }) {
  return (
    <button type="button" className="continue-recovery-chip" disabled={disabled} onClick={onRestore}>
      {`有 1 段未采纳的${rewrite ? "重写" : "续写"}`}
    </button>
  );
}
