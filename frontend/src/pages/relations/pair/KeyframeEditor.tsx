// The keyframe editor: the chapter, the level, and the label, or one label
// field per card link when the keyframe carries links.
import type { Affinity, RelationAuthorEdit, RelationEditOptions } from "../../../bridge/wireRelations";
import { Dialog } from "../../../shell/Dialog";
import { LevelField, ProblemLine } from "../LevelField";
import { impliedAffinity, keyframeProblem, trimText, type CoursePoint } from "../relationModel";
import { formProblem, linkLabelChanges, linkLine } from "./editModel";

export interface KeyframeDraft {
  ordinal: string;
  level: Affinity | "";
  label: string;
  /** One typed label per card link of the keyframe, by link id. */
  linkLabels: Record<number, string>;
  point: CoursePoint | null;
  replacesChapterId?: number;
}

/** A draft of an existing keyframe, or of a new one at an ordinal. */
export function keyframeDraft(point: CoursePoint | null, ordinal: number, level: Affinity | "", label: string, replacesChapterId?: number): KeyframeDraft {
  const links = point?.edit?.links ?? [];
  return {
    ordinal: String(ordinal),
    level,
    label,
    linkLabels: Object.fromEntries(links.map((l) => [l.id, l.label])),
    point,
    ...(replacesChapterId !== undefined ? { replacesChapterId } : {}),
  };
}

const editOf = (d: KeyframeDraft) => (d.point?.kind === "keyframe" ? d.point.edit : undefined);

/** The editor's checks in order: the chapter, another keyframe there, then the label or each link's label. */
export function keyframeDraftProblem(d: KeyframeDraft, limit: number, keyframeOrdinals: number[], unit: string): string | null {
  const own = d.point?.kind === "keyframe" ? d.point.ordinal : null;
  return (
    keyframeProblem(d.ordinal, d.label, limit, keyframeOrdinals, own, unit) ??
    formProblem({ label: d.label, linkLabels: d.linkLabels, affinity: d.level }, editOf(d) ?? null)
  );
}

export type KeyframeSend =
  | { command: "save"; chapterId: number; label: string; affinity: Affinity | undefined; options: RelationEditOptions | undefined }
  | { command: "move"; from: number | null; to: number; label: string | undefined; affinity: Affinity | undefined; options: RelationEditOptions | undefined };

/**
 * What a save of the editor sends for the chapter `to`: a new keyframe is
 * created only; one with links moves without a label, carrying the links it
 * showed and the labels typed into them; one without links moves with its label.
 */
export function keyframeSend(d: KeyframeDraft, to: number, focusedEntityId: number | null): KeyframeSend {
  const affinity = d.level === "" ? undefined : d.level;
  const edit: RelationAuthorEdit | undefined = editOf(d);
  if (!edit) {
    const options: RelationEditOptions = { createOnly: true };
    if (d.replacesChapterId !== undefined) options.replacesChapterId = d.replacesChapterId;
    if (focusedEntityId !== null) options.focusedEntityId = focusedEntityId;
    return { command: "save", chapterId: to, label: trimText(d.label), affinity, options };
  }
  const links = edit.links ?? [];
  let options: RelationEditOptions | undefined;
  let label = trimText(d.label);
  if (links.length > 0) {
    options = { expectedLinks: links };
    const labels = linkLabelChanges(links, d.linkLabels);
    if (labels.length > 0) options.labels = labels;
    label = trimText(d.linkLabels[links[0].id] ?? links[0].label);
  }
  if (edit.chapterId === to) return { command: "save", chapterId: to, label, affinity, options };
  return { command: "move", from: edit.chapterId, to, label: links.length > 0 ? undefined : label, affinity, options };
}

export function KeyframeEditor(props: {
  draft: KeyframeDraft;
  unit: string;
  /** Card ids to names, for the link fields. */
  names: Map<number, string>;
  busy: boolean;
  problem: string | null;
  onChange: (draft: KeyframeDraft) => void;
  onSave: () => void;
  onDelete: (point: CoursePoint) => void;
  onClose: () => void;
}) {
  const { draft, unit, onChange } = props;
  const title = draft.point ? "编辑正文关键帧" : "添加正文关键帧";
  const links = editOf(draft)?.links ?? [];
  return (
    <Dialog label={title} className="reldialog" onCancel={props.onClose}>
      <h2>{title}</h2>
      <label>
        {unit}次
        <input inputMode="numeric" value={draft.ordinal} onChange={(e) => onChange({ ...draft, ordinal: e.target.value })} />
      </label>
      <LevelField
        level={draft.level}
        label={draft.label}
        emptyText={impliedAffinity(draft.label) ? "按关系名称判断" : "选择档位（选填）"}
        onChange={(level, label) => onChange({ ...draft, level, label })}
      />
      {links.length > 0 ? (
        <fieldset className="reledit-links">
          <legend>关系名称</legend>
          {links.map((link) => {
            const line = linkLine(link, props.names, draft.linkLabels[link.id]);
            return (
              <label key={link.id} className="reledit-link">
                <span>{line.lead}</span>
                <input
                  maxLength={96}
                  placeholder="未有依据"
                  aria-label={`${line.lead}…`}
                  value={draft.linkLabels[link.id] ?? link.label}
                  onChange={(e) => onChange({ ...draft, linkLabels: { ...draft.linkLabels, [link.id]: e.target.value } })}
                />
                {line.inferred && <span className="reledit-inferred">AI 推断</span>}
              </label>
            );
          })}
        </fieldset>
      ) : (
        <label>
          关系名称
          <input maxLength={96} placeholder="未有依据" value={draft.label} onChange={(e) => onChange({ ...draft, label: e.target.value })} />
        </label>
      )}
      <ProblemLine text={props.problem} />
      <div className="reldialog-actions">
        {draft.point?.kind === "keyframe" && (
          <button type="button" disabled={props.busy} onClick={() => props.onDelete(draft.point!)}>
            删除关键帧
          </button>
        )}
        <button type="button" onClick={props.onClose}>
          取消
        </button>
        <button type="button" className="is-primary" disabled={props.busy} onClick={props.onSave}>
          保存
        </button>
      </div>
    </Dialog>
  );
}
