// What the card does with its candidate: adopt it (whole or up to a line),
// discard it, strip its replayed text, and run its frame again.
import { errorText } from "../../../bridge/errors";
import type { ContinueStageWrite } from "../../../bridge/wireContinue";
import { splitAtCut } from "./cleanText";
import type { Candidate } from "./candidate";
import { ContinueController, recoveryOf, TEXTS as RUN_TEXTS, type RunKind } from "./continueController";
import type { FrameSpot } from "./continueHost";
import type { ChapterStage, SaveStageEdit } from "../stage/stageTypes";
import { asParagraphs, locateFrame, replacedOf, stagesAfterWrite, writeRange } from "./placement";
import { unkeptContinuations } from "./unkept";

export const ADOPT_TEXTS = {
  editorChanged: "正文刚有改动，请再次采纳。",
  frameGone: "原框架已变化，请重新生成。",
  passageChanged: "原段落已改动，请重新定位。",
};

/** The lines the card shows: the body the guard keeps and the part beyond its cut. */
export function candidateLines(c: Candidate): { body: string[]; extra: string[] } {
  const { body, extra } = splitAtCut(c.raw, c.guard?.cutAt ?? null);
  const lines = (t: string) => (t === "" ? [] : t.split("\n"));
  return { body: lines(body), extra: lines(extra) };
}

/** A later plot point already stands in the text after the frame. */
function laterWritten(boundaries: string[], after: string): boolean {
  return boundaries.some((b) => b.trim() !== "" && after.includes(b.trim()));
}

export class ContinuePanelController extends ContinueController {
  /**
   * Takes the candidate's body, or its cleaned lines up to `line` (0-based,
   * counted over body and extra lines), into the chapter.
   */
  async adopt(line?: number): Promise<void> {
    const c = this.state.candidate;
    const chapterId = this.chapterId;
    if (!c || (c.phase !== "ready" && c.phase !== "interrupted") || chapterId === null || !this.host.cardInPlace()) return;
    const { body, extra } = candidateLines(c);
    const all = [...body, ...extra];
    const taken = line === undefined ? body : all.slice(0, line + 1);
    if (taken.length === 0) return;
    const whole = line === undefined || taken.length >= body.length;
    const wasReady = c.phase === "ready";
    this.move({ kind: "accepting", id: c.id });
    try {
      await this.place(c, chapterId, taken.join("\n"), whole && wasReady);
    } catch (failure) {
      this.move({ kind: "interrupt", id: c.id, error: errorText(failure) });
    }
  }

  private async place(c: Candidate, chapterId: number, text: string, wholeReady: boolean): Promise<void> {
    const { host, bookPath } = this;
    // A save refused as made on older text makes the page take the stored text on: that is a change too.
    const before = host.text();
    await host.flush().catch((failure) => {
      throw host.text() !== before ? ADOPT_TEXTS.editorChanged : failure;
    });
    const expected = host.text() ?? "";
    if (expected !== before) throw ADOPT_TEXTS.editorChanged;
    const answer = await host.api.aiContinueSnapshot(bookPath, chapterId, expected);
    if (host.text() !== expected || this.state.candidate?.id !== c.id) throw ADOPT_TEXTS.editorChanged;
    const stages = answer ? (answer.current as ChapterStage[]) : host.stages();
    const { basis } = c;
    const index = locateFrame(stages, basis);
    if (basis.rewrite && index < 0) throw RUN_TEXTS.rewriteGone;
    const atCursor = index < 0 && basis.position === null;
    if (atCursor && !c.recovered) throw ADOPT_TEXTS.frameGone;
    const baseline: ContinueStageWrite = answer?.original ?? { content: expected, stages: [], manual: false, expectedRevision: 0 };
    const cursor = Math.min(host.cursor(), expected.length);
    const range = atCursor ? { from: cursor, to: cursor } : writeRange(stages, index, basis.rewrite, basis.position, expected.length);
    const inserted = asParagraphs(expected, range.from, range.to, text);
    const markSlot = wholeReady && !c.truncated && !basis.rewrite && !laterWritten(basis.boundaries, expected.slice(range.to));
    const frame = { frameId: basis.frameId, title: basis.title, slotKey: basis.slotKey, position: basis.position };
    const nextStages = atCursor ? stages : stagesAfterWrite(stages, expected.length, index, range.from, range.to, inserted.length, frame, markSlot);
    const stageEdit: SaveStageEdit = {
      content: expected.slice(0, range.from) + inserted + expected.slice(range.to),
      stages: nextStages,
      manual: true,
      expectedRevision: baseline.expectedRevision,
    };
    // A planned frame is a stage now: its note takes the stage's place.
    const placedAt = nextStages.findIndex((s) => s.frameId === basis.frameId);
    if (basis.position !== null && placedAt >= 0) stageEdit.framePosition = { frameId: basis.frameId, position: placedAt };
    if (!host.insert(range.from, range.to, inserted, stageEdit)) throw ADOPT_TEXTS.passageChanged;
    host.activateFrame(basis.frameId);
    // The recovery goes only once the adopting save has committed; a refused one leaves the candidate as it was.
    await host.flush();
    this.move({ kind: "clear" });
    await this.removeRecovery(chapterId, c.id);
  }

  private async removeRecovery(chapterId: number, requestId: string): Promise<void> {
    const bookPath = this.bookPath;
    unkeptContinuations.drop(bookPath, chapterId, requestId);
    try {
      await this.host.api.aiContinueRecoveryRemove(bookPath, chapterId, requestId);
    } catch (failure) {
      this.host.toast(errorText(failure));
    }
    this.host.recoveryChanged(bookPath, chapterId);
  }

  /** "放弃": the recovery goes with the card. */
  async discard(): Promise<void> {
    const c = this.state.candidate;
    const chapterId = this.chapterId;
    if (!c || this.run?.id === c.id) return;
    this.move({ kind: "clear" });
    if (chapterId !== null) await this.removeRecovery(chapterId, c.id);
  }

  /** "去掉重复部分（免费）": the back end cuts the replayed spans and stores the result. */
  async strip(): Promise<void> {
    const c = this.state.candidate;
    const chapterId = this.chapterId;
    if (!c?.guard?.replay || chapterId === null) return;
    const candidate = recoveryOf(c);
    const bookPath = this.bookPath;
    try {
      const answer = await this.host.api.aiContinueStripReplay(bookPath, chapterId, candidate);
      unkeptContinuations.update(bookPath, chapterId, c.id, { text: answer.text, guard: answer.guard });
      this.host.recoveryChanged(bookPath, chapterId);
      const now = this.state.candidate;
      if (now?.id === c.id) this.update({ candidate: { ...now, raw: answer.text, guard: answer.guard } });
    } catch (failure) {
      this.host.toast(errorText(failure));
    }
  }

  /**
   * The editor now shows the stored text (another tab changed the chapter): a
   * settled candidate stays at its frame, to be adopted again once looked at;
   * anything running stops as with any other editor.
   */
  editorReplaced(): void {
    const c = this.state.candidate;
    const text = this.host.text();
    if (this.run || !c || c.phase === "asking" || c.phase === "streaming" || text === null) return this.close();
    const { basis } = c;
    const stages = this.host.stages();
    const spot = this.host.frame(basis.frameId);
    const index = locateFrame(stages, { frameId: basis.frameId, slotKey: basis.slotKey });
    const position = spot?.position ?? basis.position;
    const range = index >= 0 || position != null ? writeRange(stages, index, basis.rewrite, position, text.length) : null;
    const at = range?.from ?? Math.min(this.state.cardAt ?? text.length, text.length);
    this.update({ cardAt: at, replaced: range && basis.rewrite ? replacedOf(text, range.from, range.to) : null });
    // An adoption under way refuses by itself when it sees the new text.
    if (c.phase !== "accepting") this.move({ kind: "interrupt", id: c.id, error: ADOPT_TEXTS.editorChanged });
  }

  /** "接着写", "换一版", "跳过前文重生成": the candidate's frame again. */
  regenerate(how: "continue" | "again" | "skipReplay"): Promise<void> {
    const c = this.state.candidate;
    if (!c || this.run) return Promise.resolve();
    const { basis } = c;
    const spot: FrameSpot = this.host.frame(basis.frameId) ?? {
      frameId: basis.frameId,
      title: basis.title,
      slotKey: basis.slotKey,
      position: basis.position,
      note: "",
      scope: basis.scope,
      targetChars: basis.targetChars,
      reserveRows: null,
    };
    const kind: RunKind = basis.rewrite ? "rewrite" : "prose";
    if (how === "continue") return this.generate(kind, spot, { continuation: c.raw });
    return this.generate(kind, spot, { skipReplay: how === "skipReplay" });
  }
}
