import { RISK_LABELS, SCOPES, chineseNumber } from "./memesModel";
import type { MemesPageState } from "./useMemesPage";

/** The filters beside the results: scope, tag, era and sensitivity. */
export function MemeFilters({ memes }: { memes: MemesPageState }) {
  const { filters, setFilter, setFilters, stats, blockHigh } = memes;
  return (
    <section className="memes-filters" aria-label="词库筛选">
      <div className="memes-scopes">
        {SCOPES.map((s) => (
          <button key={s.scope} type="button" aria-pressed={(filters.scope ?? "all") === s.scope} onClick={() => setFilter({ scope: s.scope })}>
            {s.label}
            {s.count && stats && <span className="memes-count">{chineseNumber(stats[s.count])}</span>}
          </button>
        ))}
      </div>
      <ChoiceFilter label="标签" value={filters.tag} choices={stats?.tags} onChange={(tag) => setFilter({ tag })} />
      <ChoiceFilter label="年代" value={filters.era} choices={stats?.eras} onChange={(era) => setFilter({ era })} />
      <label>
        <span>敏感度</span>
        <select
          value={filters.risk === undefined ? "" : String(filters.risk)}
          onChange={(e) => {
            const value = e.target.value;
            setFilters((f) => {
              const { risk: _dropped, ...rest } = f;
              return value === "" ? { ...rest, offset: 0 } : { ...rest, risk: Number(value), offset: 0 };
            });
          }}
        >
          <option value="">全部敏感度</option>
          {RISK_LABELS.slice(0, blockHigh ? 3 : 4).map((label, level) => (
            <option key={level} value={String(level)}>
              {label}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}

// A filter over one of the catalogue's own lists; the empty choice is every one.
function ChoiceFilter({
  label,
  value,
  choices,
  onChange,
}: {
  label: string;
  value: string | undefined;
  choices: string[] | undefined;
  onChange: (value: string) => void;
}) {
  return (
    <label>
      <span>{label}</span>
      <select value={value ?? ""} onChange={(e) => onChange(e.target.value)}>
        <option value="">全部{label}</option>
        {choices?.map((t) => (
          <option key={t} value={t}>
            {t}
          </option>
        ))}
      </select>
    </label>
  );
}
