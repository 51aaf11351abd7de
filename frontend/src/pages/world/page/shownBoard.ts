import type { BoardCard, WorldBoardState, WorldDocument } from "../../../bridge/wireWorld";
import { inForce } from "../model/document";
import { draftOutcome, type Draft } from "../model/draft";
import { versionLook } from "../versions/looks";
import type { BoardSession } from "./useBoardSession";
import type { WorldUi } from "./useWorldUi";

/** The page's state once the board and its era are read. */
export interface WorldCtx {
  bookPath: string;
  session: BoardSession;
  ui: WorldUi;
  board: WorldBoardState;
  doc: WorldDocument;
  shownEra: string;
  cards: ReadonlyMap<number, BoardCard>;
  hasPlace: boolean;
  imageId: string | null;
  dark: boolean;
}

/** What the map shows and what may be done on it now. */
export function shownBoard(ctx: WorldCtx) {
  const { board, doc, shownEra } = ctx;
  const { busy } = ctx.session;
  const {
    typed,
    tool,
    eraForm,
    enlarge,
    road,
    chosen,
    draftOpen,
    preview,
    versionShown,
    diff,
    backgroundOpen,
    scaleFor,
    shape,
    propsOpen,
    propHints,
    terrainOpen,
    refusedDrop,
  } = ctx.ui;
  const sim = board.sim as unknown as Draft | null;
  const version = versionShown ? (doc.versions.find((v) => v.id === versionShown && v.era === shownEra && v.routes) ?? null) : null;
  const previewing = sim !== null && draftOpen && preview;
  const eraAt = doc.eras.findIndex((e) => e.id === shownEra);
  const mapEra = previewing ? sim.baseEra : diff === "before" && eraAt > 0 ? doc.eras[eraAt - 1].id : shownEra;
  let mapDoc = doc;
  if (version) mapDoc = versionLook(doc, shownEra, version);
  else if (previewing) {
    try {
      mapDoc = draftOutcome(doc, sim);
    } catch {
      // An outcome that no longer applies shows the board as it stands.
    }
  }
  const canMove = !busy && (tool.kind === "select" || tool.kind === "point") && !version && !previewing && !propHints;
  const waitingName = [...typed].find(([id]) => id !== chosen);
  // Only while the refused card stays chosen and no tool is taken up.
  const shownRefusal = refusedDrop && refusedDrop.card === chosen && (tool.kind === "select" || tool.kind === "point") ? refusedDrop : null;
  // The shape or route whose panel is open: its vertices show and can be dragged.
  const roadLine = road
    ? doc.features.find((f) => f.role === "route" && f.ref && "tie" in f.ref && f.ref.tie === road && inForce(f, shownEra, doc.eras))
    : undefined;
  const chosenShapes = new Set([shape, roadLine?.id].filter((id): id is string => !!id));
  const roadTie = road ? doc.ties.find((t) => t.id === road) : undefined;
  const panelOpen =
    road !== null ||
    shape !== null ||
    scaleFor !== null ||
    enlarge !== null ||
    eraForm !== null ||
    backgroundOpen ||
    propsOpen ||
    terrainOpen ||
    version !== null;
  return { sim, version, previewing, mapEra, mapDoc, canMove, waitingName, shownRefusal, chosenShapes, roadTie, panelOpen };
}

export type ShownBoard = ReturnType<typeof shownBoard>;
