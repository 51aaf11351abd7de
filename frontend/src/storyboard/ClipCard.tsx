// One stored clip: its prompt to copy, the sub-shot table and the details.
import type { ReactNode } from "react";
import type { StoryboardClip } from "../bridge/wireStoryboard";
import { HOOK_TEXT, speakerLineText, subshotSpans } from "./storyboardModel";

function SubshotTable({ clip }: { clip: StoryboardClip }) {
  const spans = subshotSpans(clip);
  return (
    <table className="storyboard-shots">
      <caption>剪辑分镜表</caption>
      <thead>
        <tr>
          <th scope="col">小镜头 · 秒</th>
          <th scope="col">景别与运镜</th>
          <th scope="col">构图与画面</th>
        </tr>
      </thead>
      <tbody>
        {clip.shots.map((shot, i) => (
          <tr key={i}>
            <td>
              <strong>{i + 1}</strong>
              <span>{`${spans[i].start}–${spans[i].end} · ${shot.seconds} 秒`}</span>
            </td>
            <td>
              <span>{shot.shot}</span>
              <span className="storyboard-camera">{shot.camera}</span>
            </td>
            <td>{shot.picture}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Detail({ term, children }: { term: string; children: ReactNode }) {
  return (
    <>
      <dt>{term}</dt>
      <dd>{children}</dd>
    </>
  );
}

function ClipDetails({ clip }: { clip: StoryboardClip }) {
  const fields: [string, string][] = [
    ["起始画面", clip.start],
    ["人物动作", clip.action],
    ["画面内容", clip.picture],
    ["运镜", clip.camera],
    ["结束画面", clip.end],
    ["衔接", clip.link],
  ];
  return (
    <dl className="storyboard-details">
      {fields.map(([term, value]) => (
        <Detail key={term} term={term}>
          {value}
        </Detail>
      ))}
      {clip.captionCues.length > 0 && (
        <Detail term="情境入画">
          {clip.captionCues.map((cue, i) => (
            <p key={i}>{cue.picture}</p>
          ))}
        </Detail>
      )}
      {clip.memory && <Detail term="闪回">按剧本区分回忆与当下的光色。</Detail>}
      {clip.hook && <Detail term="结尾钩子">{HOOK_TEXT[clip.hook]}</Detail>}
      <Detail term="声音">
        <p>{clip.sound}</p>
        {clip.lines.map((line, i) => (
          <p key={i}>{speakerLineText(line)}</p>
        ))}
      </Detail>
    </dl>
  );
}

/** The review's warnings of a scene or a clip; nothing when there are none. */
export function WarningList({ warnings }: { warnings: string[] }) {
  if (warnings.length === 0) return null;
  return (
    <ul className="storyboard-warnings">
      {warnings.map((w, i) => (
        <li key={i}>{w}</li>
      ))}
    </ul>
  );
}

export function ClipCard({ clip, onCopy }: { clip: StoryboardClip; onCopy: (text: string) => void }) {
  return (
    <article className="storyboard-clip" aria-label={`片段 ${clip.id}`}>
      <header className="storyboard-clip-head">
        <h4>{`片段 ${clip.id}`}</h4>
        <span>{`${clip.shot} · ${clip.seconds} 秒`}</span>
        <button type="button" onClick={() => onCopy(clip.prompt)}>
          复制提示词
        </button>
      </header>
      <WarningList warnings={clip.warnings} />
      <SubshotTable clip={clip} />
      <ClipDetails clip={clip} />
    </article>
  );
}
