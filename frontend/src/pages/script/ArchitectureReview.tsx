import { useState } from "react";
import type { ScriptGrouping, ScriptProposal } from "../../bridge/wireScript";
import type { EpisodeArchitecture } from "../../bridge/wireScriptPage";
import { canMerge, episodePositions, mergeEpisode, pointText, positionsOf, splitEpisode, splitPlaces, type PlannedEpisode } from "./architectureEdits";
import { peopleOf } from "./printLayout";

type Plan = ScriptProposal["plan"] & Partial<Pick<EpisodeArchitecture, "surgery" | "biographyLayout">>;

function PlanFold({ plan }: { plan: Plan }) {
  const surgery = plan.surgery ?? { cutBranches: [], merged: [] };
  return (
    <details>
      <summary>主线、人物小传与改编手术</summary>
      <p>{plan.skeleton}</p>
      {peopleOf({ people: plan.people as EpisodeArchitecture["people"], biographyLayout: plan.biographyLayout }).map((p) => (
        <div key={p.name}>
          <b>{p.name}</b>
          {p.lines.map((l) => (
            <p key={l}>{l}</p>
          ))}
        </div>
      ))}
      {surgery.cutBranches.length > 0 && <p>删去支线：{surgery.cutBranches.join("、")}</p>}
      {surgery.merged.map((m) => (
        <p key={m.into}>
          {m.from.join("、")} 的戏并入{m.into}
        </p>
      ))}
    </details>
  );
}

function EpisodeCard(props: {
  episode: PlannedEpisode;
  number: number;
  proposal: ScriptProposal;
  mergeable: boolean;
  splittable: boolean;
  onChange: (e: PlannedEpisode) => void;
  onMerge: () => void;
  onSplit: (after: number) => void;
}) {
  const { episode, proposal } = props;
  const [splitting, setSplitting] = useState<number | null>(null);
  const places = props.splittable ? splitPlaces(episode, proposal.chapters) : [];
  const field = (key: "event" | "payoff" | "hook", label: string) => (
    <label>
      {label}
      <input value={(episode[key] as string | undefined) ?? ""} onChange={(e) => props.onChange({ ...episode, [key]: e.target.value })} />
    </label>
  );
  const spans = episodePositions(episode, positionsOf(proposal.chapters));
  return (
    <li className="script-architecture-episode">
      <p>
        第 {props.number} 集 · {episode.act ?? ""}
      </p>
      <p>
        {pointText(episode.from, proposal.chapters)} → {pointText(episode.to, proposal.chapters)}
      </p>
      {field("event", "核心事件")}
      {field("payoff", "爽点")}
      {field("hook", "结尾钩子")}
      <details>
        <summary>
          {episode.scenes.length} 场 · {episode.hookKind}
          {episode.beat ? ` · ${episode.beat}` : ""}
        </summary>
        <ul>
          {episode.scenes.map((s, i) => (
            <li key={i}>
              {s.location} {s.timeOfDay} {s.intExt} · {s.summary}
            </li>
          ))}
        </ul>
      </details>
      {props.mergeable && (
        <button type="button" className="script-link" onClick={props.onMerge}>
          并入上一集
        </button>
      )}
      {places.length > 0 && splitting === null && (
        <button type="button" className="script-link" onClick={() => setSplitting(places[0])}>
          拆分剧集
        </button>
      )}
      {splitting !== null && (
        <span>
          <label>
            拆集位置
            <select value={splitting} onChange={(e) => setSplitting(Number(e.target.value))}>
              {places.map((p) => (
                <option key={p} value={p}>
                  {pointText(spans[p], proposal.chapters)}后
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="button" onClick={() => (props.onSplit(splitting), setSplitting(null))}>
            确认拆分
          </button>
        </span>
      )}
    </li>
  );
}

/** The proposed architecture for the author to read and reshape before the episodes are written. */
export function ArchitectureReview(props: { proposal: ScriptProposal; nextEpisode: number; grouping: ScriptGrouping; onChange: (p: ScriptProposal) => void }) {
  const { proposal, nextEpisode } = props;
  const plan = proposal.plan as Plan;
  const episodes = plan.episodes as PlannedEpisode[];
  const story = props.grouping === "story";
  const withEpisodes = (next: PlannedEpisode[]) => props.onChange({ ...proposal, plan: { ...proposal.plan, episodes: next } });
  return (
    <div className="script-architecture">
      <p>{plan.logline}</p>
      <PlanFold plan={plan} />
      <p>
        {episodes.length} 集 · 从第 {nextEpisode} 集开始
      </p>
      <ol>
        {episodes.map((e, i) => (
          <EpisodeCard
            key={i}
            episode={e}
            number={nextEpisode + i}
            proposal={proposal}
            mergeable={story && canMerge(episodes, i, proposal.chapters)}
            splittable={story}
            onChange={(next) => withEpisodes(episodes.map((o, j) => (j === i ? next : o)))}
            onMerge={() => withEpisodes(mergeEpisode(episodes, i, proposal.chapters))}
            onSplit={(after) => withEpisodes(splitEpisode(episodes, i, after, proposal.chapters))}
          />
        ))}
      </ol>
    </div>
  );
}
