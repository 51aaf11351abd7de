import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { HintController } from "../hint";
import { Ball } from "./Ball";
import { BatchPanel } from "./BatchPanel";
import { NoticePanel } from "./NoticePanel";
import { NotePanel } from "./NotePanel";
import { OrbMenu } from "./OrbMenu";
import { RecentPanel } from "./RecentPanel";
import type { Dropped, OrbController, OrbView } from "./orbController";
import "./orb.css";

function PanelBody({ orb, view }: { orb: OrbController; view: OrbView }) {
  switch (view.shown) {
    case "menu":
      return <OrbMenu orb={orb} status={view.status} quiet={view.quiet} />;
    case "note":
      return <NotePanel orb={orb} />;
    case "recent":
      return <RecentPanel orb={orb} items={view.recent} />;
    case "batch":
      return <BatchPanel orb={orb} results={view.batch} />;
    case "notice":
      return view.notice ? <NoticePanel orb={orb} notice={view.notice} /> : null;
    default:
      return null;
  }
}

function droppedOf(data: DataTransfer): Dropped {
  const files = [...data.files];
  const text = files.length === 0 ? data.getData("text/plain").trim() : "";
  return { files, texts: text ? [text] : [] };
}

/** The orb window's page: the ball and, beside it, at most one panel. */
export function OrbPage({ orb, hint }: { orb: OrbController; hint?: HintController }) {
  const view = useSyncExternalStore(orb.subscribe, orb.snapshot);
  const panel = useRef<HTMLDivElement>(null);
  const mode = view.shown;
  const open = mode !== "compact" && mode !== "hover";
  const [dragOver, setDragOver] = useState(false);
  const [ring, setRing] = useState(false);
  const [pressed, setPressed] = useState(false);

  useEffect(() => {
    if (open) setRing(false);
  }, [open]);
  useEffect(() => {
    hint?.update({ mode, dragOver, focusRing: ring, pressed, inboxCount: orb.catalog?.inbox ?? 0 });
  }, [hint, orb, mode, dragOver, ring, pressed, view]);
  useEffect(() => () => hint?.dispose(), [hint]);

  useEffect(() => {
    const node = panel.current;
    if (!open || !node || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => orb.layout.measured(mode, node.getBoundingClientRect().height));
    watch.observe(node);
    return () => watch.disconnect();
  }, [orb, mode, open]);

  const panelStyle = view.panel ? { left: view.panel[0], top: view.panel[1], width: view.panel[2] } : undefined;
  return (
    <div
      className="orb-page"
      data-mode={mode}
      data-edge={view.edge}
      onDragOver={(e) => {
        e.preventDefault();
        setDragOver(true);
        if (orb.layout.requested === "compact") void orb.layout.request("hover");
      }}
      onDragLeave={(e) => {
        if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
        setDragOver(false);
        if (orb.layout.requested === "hover") void orb.layout.request("compact");
      }}
      onDrop={(e) => {
        e.preventDefault();
        setDragOver(false);
        void orb.dropped(droppedOf(e.dataTransfer));
      }}
    >
      <Ball
        orb={orb}
        at={view.ball}
        onRing={setRing}
        onPress={(down) => {
          setPressed(down);
          if (down) hint?.press();
        }}
      />
      {open ? (
        <div ref={panel} className="orb-panel" data-testid="orb-panel" style={panelStyle}>
          {view.warning ? (
            <p className="orb-warning" role="alert">
              {view.warning}
            </p>
          ) : null}
          <PanelBody orb={orb} view={view} />
        </div>
      ) : view.warning ? (
        <p className="orb-warning orb-warning-alone" role="alert">
          {view.warning}
        </p>
      ) : null}
    </div>
  );
}
