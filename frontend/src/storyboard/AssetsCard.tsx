// The episode's stored assets: look cards, main locations and key props.
import type { AssetPrompt, StoryboardAssets } from "../bridge/wireStoryboard";

const GROUPS: [keyof Pick<StoryboardAssets, "people" | "locations" | "props">, string][] = [
  ["people", "人物定妆与一致性"],
  ["locations", "主要场景"],
  ["props", "关键道具"],
];

function AssetGroup({ title, entries }: { title: string; entries: AssetPrompt[] }) {
  return (
    <section className="storyboard-asset-group" aria-label={title}>
      <h4>{title}</h4>
      <ul>
        {entries.map((entry, i) => (
          <li key={i}>
            <strong>{entry.name}</strong>
            <p>{entry.prompt}</p>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function AssetsCard({ assets }: { assets: StoryboardAssets | null }) {
  if (!assets) return <p className="storyboard-empty">一次整理本集人物定妆、场景和关键道具，分镜可沿用这些描述。</p>;
  return (
    <div className="storyboard-assets">
      {assets.stale && <p className="storyboard-stale">剧本或设定已改动，资产可能过时。</p>}
      {(assets.tone || assets.arc) && (
        <div className="storyboard-tone">
          {assets.tone && <h4>{assets.tone}</h4>}
          {assets.arc && <p>{assets.arc}</p>}
        </div>
      )}
      {GROUPS.filter(([key]) => assets[key].length > 0).map(([key, title]) => (
        <AssetGroup key={key} title={title} entries={assets[key]} />
      ))}
    </div>
  );
}
