import { useMemo } from "react";
import type { ChapterSession, ChapterUndo } from "./chapterSession";
import type { FrameNotesStore } from "./frames/frameNotesStore";
import type { MoodLabelMode } from "./stage/bandSwitches";
import { StageBand } from "./stage/StageBand";
import { sendStageCommand } from "./stage/stageCommands";
import type { ChapterStage, SaveStageEdit, StageAnchor, StageCommand } from "./stage/stageTypes";
import { useBandFields } from "./useSessionFields";

/** The structure band of the open chapter, on the editor's text and caret. */
export function LiveStageBand({
  session,
  bookPath,
  chapterId,
  undo,
  showStructure,
  moodLabelMode,
  frameNotes,
}: {
  session: ChapterSession;
  bookPath: string;
  chapterId: number;
  undo: ChapterUndo | null;
  showStructure: boolean;
  moodLabelMode: MoodLabelMode;
  frameNotes?: FrameNotesStore;
}) {
  const { liveText, stage } = useBandFields(session);
  // One view object per stage state, so the band takes a new view only when there is one.
  const view = useMemo(
    () =>
      stage && {
        content: stage.content,
        stages: (stage.stages ?? undefined) as ChapterStage[] | undefined,
        stagesManual: stage.manual,
        stagesRevision: stage.revision ?? 0,
        stageAnchor: (stage.anchor ?? undefined) as StageAnchor | undefined,
      },
    [stage],
  );
  if (!view) return null;
  return (
    <StageBand
      chapterId={chapterId}
      text={liveText}
      view={view}
      runStageOperation={(op: StageCommand) => session.runStageOperation(chapterId, op.content, () => sendStageCommand(bookPath, chapterId, op))}
      onStageEdit={(edit: SaveStageEdit) => session.reportTextChange({ chapterId, text: session.getState().liveText, stageEdit: edit })}
      history={undo?.history}
      showStructure={showStructure}
      moodLabelMode={moodLabelMode}
      frameNotes={frameNotes}
      noteHistory={undo?.notes}
    />
  );
}
