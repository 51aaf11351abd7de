import { useEffect, useRef, useState } from "react";
import { worldCardApi, type Point, type WeaveFact } from "../../../bridge/wireWorld";
import type { PropMove } from "../ai/movesAnswer";
import { readChangeSeconds } from "../eras/changeMarks";
import type { View } from "../mapDraw";
import { useDrawingKeys, type DrawingTool } from "../tools/DrawTools";
import type { Tool } from "./pageState";

/** What the page shows around the board: the tool in hand, the open panels, the chosen card. */
export function useWorldUi(bookPath: string, active: boolean) {
  const [tool, setTool] = useState<Tool>({ kind: "select" });
  const [newName, setNewName] = useState("");
  const [eraForm, setEraForm] = useState<{ title: string; when: string; edit: boolean; link: string } | null>(null);
  // The story weave's events offered to link an era to; a failed read offers none.
  const [weaveFacts, setWeaveFacts] = useState<readonly WeaveFact[]>([]);
  const eraFormOpen = eraForm !== null;
  useEffect(() => {
    if (!eraFormOpen) return;
    let current = true;
    setWeaveFacts([]);
    worldCardApi.weaveFacts(bookPath).then(
      (facts) => current && setWeaveFacts(facts),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [eraFormOpen, bookPath]);
  const [enlarge, setEnlarge] = useState<{ w: string; h: string } | null>(null);
  const [road, setRoad] = useState<string | null>(null);
  const [picture, setPicture] = useState<{ id: string; image: HTMLImageElement } | null>(null);
  const [chosen, setChosen] = useState<number | null>(null);
  const [whatIf, setWhatIf] = useState(false);
  const [typed, setTyped] = useState<ReadonlyMap<number, string>>(new Map());
  const [draftOpen, setDraftOpen] = useState(false);
  const [preview, setPreview] = useState(true);
  const [versionShown, setVersionShown] = useState<string | null>(null);
  const [diff, setDiff] = useState<"before" | "after" | null>(null);
  const [mark, setMark] = useState<Point | null>(null);
  // A fresh object each time, so choosing the same card again still brings it into view.
  const [goTo, setGoTo] = useState<{ at: Point } | null>(null);
  const [pictureError, setPictureError] = useState<string | null>(null);
  const [backgroundOpen, setBackgroundOpen] = useState(false);
  const [scaleFor, setScaleFor] = useState<number | null>(null);
  const [shape, setShape] = useState<string | null>(null);
  const [propsOpen, setPropsOpen] = useState(false);
  const [propsFor, setPropsFor] = useState<number | null>(null);
  const [propHints, setPropHints] = useState<{ move: PropMove; ticked: boolean }[] | null>(null);
  const [terrainOpen, setTerrainOpen] = useState(false);
  const [showSupply, setShowSupply] = useState(false);
  const [addForm, setAddForm] = useState<{ spot: Point | null } | null>(null);
  const [cardsOpen, setCardsOpen] = useState(true);
  const [dragHint, setDragHint] = useState<string | null>(null);
  // A faction or resource let go on the map: its refusal stays in the status line, with a way to its card.
  const [refusedDrop, setRefusedDrop] = useState<{ text: string; card: number } | null>(null);
  const [askChange, setAskChange] = useState(false);
  const [markSeconds, setMarkSeconds] = useState(readChangeSeconds);
  const [changeMarks, setChangeMarks] = useState<Point[] | null>(null);
  const markTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (markTimer.current) clearTimeout(markTimer.current);
    },
    [],
  );
  // A shape left half drawn, by the era it was drawn in.
  const [unfinished, setUnfinished] = useState<ReadonlyMap<string, Extract<DrawingTool, { kind: "draw" }>>>(new Map());
  const viewRef = useRef<View>({ k: 1, x: 0, y: 0 });
  useDrawingKeys(tool, setTool, active);
  return {
    tool,
    setTool,
    newName,
    setNewName,
    eraForm,
    setEraForm,
    weaveFacts,
    setWeaveFacts,
    enlarge,
    setEnlarge,
    road,
    setRoad,
    picture,
    setPicture,
    chosen,
    setChosen,
    whatIf,
    setWhatIf,
    typed,
    setTyped,
    draftOpen,
    setDraftOpen,
    preview,
    setPreview,
    versionShown,
    setVersionShown,
    diff,
    setDiff,
    mark,
    setMark,
    goTo,
    setGoTo,
    pictureError,
    setPictureError,
    backgroundOpen,
    setBackgroundOpen,
    scaleFor,
    setScaleFor,
    shape,
    setShape,
    propsOpen,
    setPropsOpen,
    propsFor,
    setPropsFor,
    propHints,
    setPropHints,
    terrainOpen,
    setTerrainOpen,
    showSupply,
    setShowSupply,
    addForm,
    setAddForm,
    cardsOpen,
    setCardsOpen,
    dragHint,
    setDragHint,
    refusedDrop,
    setRefusedDrop,
    askChange,
    setAskChange,
    markSeconds,
    setMarkSeconds,
    changeMarks,
    setChangeMarks,
    unfinished,
    setUnfinished,
    markTimer,
    viewRef,
  };
}

export type WorldUi = ReturnType<typeof useWorldUi>;
