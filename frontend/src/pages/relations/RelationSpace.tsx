import type { Page } from "../../store/pages";
// The page's own sheets come before its parts', which override some of their rules.
import "../pageFrame.css";
import "./relations.css";
import { MapFace } from "./space/MapFace";
import { PairFace } from "./space/PairFace";
import { ScanBar } from "./space/ScanBar";
import { SpaceHeader } from "./space/SpaceHeader";
import { SpaceOverlays } from "./space/SpaceOverlays";
import { useRelationSpace } from "./space/useRelationSpace";

/** The relations page: the map as of a chapter, and one pair's course along the chapters. */
export function RelationSpace({ page, tabId }: { page: Page; tabId: string }) {
  const space = useRelationSpace(page, tabId);
  const { read, readError, setRefresh, pairShown } = space;
  if (readError !== null && !read)
    return (
      <section className="page-frame relspace">
        <p className="relspace-problem" role="alert">
          无法打开角色关系。{readError}
          <button type="button" onClick={() => setRefresh((n) => n + 1)}>
            重试
          </button>
        </p>
      </section>
    );
  if (!read) return <section className="relspace relspace-loading">正在读取角色关系…</section>;

  return (
    <section className={pairShown ? "relspace relspace-pair" : "page-frame relspace"}>
      <SpaceHeader space={space} read={read} />
      <ScanBar space={space} read={read} />
      {pairShown ? <PairFace space={space} read={read} pair={pairShown} /> : <MapFace space={space} read={read} />}
      <SpaceOverlays space={space} read={read} />
    </section>
  );
}
