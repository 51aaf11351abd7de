import { useEffect, useMemo, useRef } from "react";
import { errorText } from "../../../bridge/errors";
import { worldApi } from "../../../bridge/wireWorld";
import { blankDocument, chosenEra } from "../board";
import { fitFrame, PictureRefused, readPicture } from "../picture";
import type { BoardSession } from "./useBoardSession";
import type { WorldUi } from "./useWorldUi";

/** What follows the board as it is read: the era shown, the tool left in another era, the background picture. */
export function useBoardFollow(session: BoardSession, ui: WorldUi, bookPath: string) {
  const { board, era } = session;
  const { tool, setTool, setUnfinished, picture, setPicture, setPictureError } = ui;
  const cards = useMemo(() => new Map((board?.cards ?? []).map((c) => [c.id, c])), [board]);
  const drawnEra = useRef<string | null>(null);
  const eraShown = board?.world ? chosenEra(board.world, era) : null;
  useEffect(() => {
    const before = drawnEra.current;
    drawnEra.current = eraShown;
    if (!before || before === eraShown || tool.kind !== "draw" || tool.points.length === 0) return;
    const left = tool;
    setUnfinished((map) => new Map(map).set(before, left));
    setTool({ kind: "select" });
  }, [eraShown, tool, setTool, setUnfinished]);
  const doc = board?.world ?? null;
  const shownEra = doc ? chosenEra(doc, era) : null;
  const hasPlace = !!doc?.features.some((f) => f.shape === "point" && f.role === "place");
  // An empty map opens with the point tool.
  const opened = useRef(false);
  useEffect(() => {
    if (!doc || opened.current) return;
    opened.current = true;
    if (!hasPlace) setTool((t) => (t.kind === "select" ? { kind: "point" } : t));
  }, [doc, hasPlace, setTool]);

  // The stored picture of the background, fetched once per id.
  const imageId = doc?.map.base.kind === "image" ? (doc.map.base.imageId ?? null) : null;
  useEffect(() => {
    if (!imageId || picture?.id === imageId) return;
    let current = true;
    setPictureError(null);
    worldApi.image(bookPath, imageId).then(
      (data) => {
        if (!current) return;
        const image = new Image();
        image.onload = () => {
          if (current) setPicture({ id: imageId, image });
        };
        image.onerror = () => {
          if (current) setPictureError("这张图打不开。");
        };
        image.src = data;
      },
      (failure) => {
        if (current) setPictureError(errorText(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [imageId, bookPath, picture, setPicture, setPictureError]);

  return { cards, doc, shownEra, hasPlace, imageId };
}

/** Lays a picture file under the map, or starts a map on it. */
export async function importPicture(session: BoardSession, file: File | undefined) {
  const { showNote, live, boardRef, commit } = session;
  if (!file) return;
  let read;
  try {
    read = await readPicture(file);
  } catch (failure) {
    showNote(failure instanceof PictureRefused ? failure.message : errorText(failure), false);
    return;
  }
  if (!live.current) return;
  const id = crypto.randomUUID();
  const fresh = !boardRef.current?.world;
  commit((current) => {
    const next = structuredClone(current ?? blankDocument());
    next.map.base = { ...next.map.base, kind: "image", imageId: id, frame: fitFrame(next.map, read.width, read.height) };
    return { world: next, image: { id, data: read.data }, ...(fresh ? { next: next.eras[0].id } : {}) };
  }, "底图已铺好，点一下标地点");
}
