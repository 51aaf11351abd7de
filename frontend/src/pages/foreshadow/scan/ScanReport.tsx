// The scan panel's report: the scenes the scan found, each with the clues
// that lead to it, to select, add to, and register.
import type { ScanCandidate, ScanPassage, ScanReportView, ScanScene } from "../../../bridge/wireForeshadow";
import { SceneCard } from "./SceneCard";
import { reportRangeLabel, type ScanChapter } from "./scanRange";

export interface ScanReportProps {
  report: ScanReportView;
  heading: string;
  chapters: ScanChapter[] | null;
  scenes: ScanScene[];
  emptyScenes: ScanScene[];
  listed: ScanScene[];
  onlyEmpty: boolean;
  editable: boolean;
  registering: "all" | number | null;
  toggleOnlyEmpty: () => void;
  register: (sceneIds: number[] | number) => Promise<void>;
  select: (scene: ScanScene, candidate: ScanCandidate, selected: boolean) => void;
  openAdd: (sceneId: number) => void;
  locate: (passage: ScanPassage) => Promise<void>;
}

export function ScanReport(props: ScanReportProps) {
  const { report, heading, chapters, scenes, emptyScenes, listed, onlyEmpty, editable, registering, toggleOnlyEmpty, register, select, openAdd, locate } =
    props;
  return (
    <div className="scan-report">
      <div className="scan-report-head">
        <h4>{heading}</h4>
        {scenes.length > 0 && (
          <button
            type="button"
            className="scan-register-all"
            title={`登记本份报告中待处理的 ${scenes.length} 处情节`}
            disabled={!editable}
            onClick={() => void register(scenes.map((s) => s.id))}
          >
            {registering === "all" ? "正在登记…" : "全部登记"}
          </button>
        )}
      </div>
      <p className="scan-note">
        {(chapters ? reportRangeLabel(chapters, report.chapterIds) : `原扫描范围共 ${report.chapterIds.length} 章`) +
          (scenes.length > 0 ? ` · ${scenes.length} 处待登记` : "")}
      </p>
      {emptyScenes.length > 0 && (
        <button type="button" className="scan-link" aria-pressed={onlyEmpty} onClick={toggleOnlyEmpty}>
          {onlyEmpty ? "查看全部情节" : `仅看未找到伏笔的 ${emptyScenes.length} 处`}
        </button>
      )}
      {report.stale && <p className="scan-stale">已扫描的正文或目录有改动。下方保留上次的引文和选择，重扫后可以继续勾选或补录。</p>}
      {scenes.length === 0 ? (
        <p className="scan-note">
          {report.reviewedCount > 0
            ? "这个范围已没有新的伏笔待登记。已登记的情节在下方列表。"
            : "本次扫描范围里还没找到反转或揭示。写到关键情节后，可以扩大范围再扫。"}
        </p>
      ) : (
        <div className="scan-scenes">
          {listed.map((scene) => (
            <SceneCard
              key={scene.id}
              scene={scene}
              catalogue={chapters}
              editable={editable}
              canAdd={editable && !!chapters}
              registering={registering === scene.id}
              onSelect={(c, on) => select(scene, c, on)}
              onAdd={() => openAdd(scene.id)}
              onRegister={() => void register(scene.id)}
              onLocate={(p) => void locate(p)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
