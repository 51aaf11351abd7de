import type { ReactNode } from "react";
import type { CatalogueVolume, ScriptSceneRef } from "../../bridge/api";
import type { ArcMap } from "./catalogue";
import type { DropMove } from "./catalogueDrag";

/** Present only in screenplay mode: the screenplay page's view of the open episode and its handlers. */
export interface ScreenplaySettings {
  draftTitle: string;
  formatLabel: string;
  activeSceneId: string | null;
  /** The open episode's scenes as the editor has them now. */
  liveScenes: ScriptSceneRef[] | null;
  staleSceneIds: string[];
  onScene: (chapterId: number, sceneId: string) => void;
  onRenameEpisode?: (chapterId: number) => void;
  onHistory?: (chapterId: number) => void;
  conversion?: { label: string; disabled: boolean; onOpen: () => void };
  onExport: () => void;
  /** The page's own entry in the footer, after the export. */
  extra?: ReactNode;
}

/** What the arc menu does, for the arcs chosen in the catalogue (in the order they were chosen). */
export interface CatalogueArcActions {
  onMerge: (arcIds: number[]) => unknown;
  onEdit: (arcId: number) => unknown;
  onDelete: (arcIds: number[]) => unknown;
  /** Analyses the chapters of the chosen arcs again; not offered without it. */
  onAnalyze?: (chapterIds: number[]) => unknown;
  analyzeQuote?: string;
}

export interface CataloguePanelProps {
  bookPath: string;
  volumes: CatalogueVolume[];
  activeId: number | null;
  bookWords: number | null;
  arcs?: ArcMap;
  catalogLoading: boolean;
  foldKey?: string;
  /** A new array asks the panel to select and show these chapters. */
  revealSelection?: number[] | null;
  script?: ScreenplaySettings;

  onSelect: (chapterId: number) => unknown;
  onCreate: (volumeId: number | null) => unknown;
  onDelete: (chapterId: number) => Promise<boolean>;
  onDeleteMany: (ids: number[]) => Promise<boolean>;
  /** A drag names what it moved, so the page can say so and offer to put it back. */
  onReorder: (volumeId: number | null, orderedIds: number[], move?: DropMove) => unknown;
  onMove: (chapterId: number, volumeId: number, toStart: boolean) => unknown;
  onMoveMany: (ids: number[], volumeId: number, toStart: boolean) => unknown;
  onCreateVolume: () => Promise<number | null>;
  onRenameVolume: (volumeId: number, title: string) => unknown;
  onDeleteVolume: (volumeId: number) => unknown;
  /** F2 on a chapter title: the page opens its title for renaming. */
  onRename?: (chapterId: number) => unknown;

  // Entries of subsystems that plug into the catalogue; each is offered only when given.
  onPickArc?: (ids: number[]) => unknown;
  onClearArc?: (ids: number[]) => unknown;
  /** The arc heads are selectable and have the arc menu only when these are given. */
  arcActions?: CatalogueArcActions;
  onIgnoreChange?: (chapterId: number) => Promise<unknown>;
  /** The chapter menu analyses again ("full"); the change badge's "整理本章" asks for "new". */
  onAnalyze?: (ids: number[], mode?: "new") => unknown;
  analyzeQuote?: string;
  aiRunning?: boolean;
  onHistory?: (chapterId: number) => unknown;
  onForeshadowScan?: (ids: number[]) => unknown;
  onAdaptations?: (chapterId: number) => unknown;
  /** Opens the renumbering of titles; its dialog reports back to the page. */
  onNumbering?: () => unknown;
  movedBadge?: (chapterId: number) => ReactNode;
}
