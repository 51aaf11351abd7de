// Reads and writes a book file straight on disk, beside the host, for what no
// command does yet (cards, triggers that make writes fail). Python's sqlite3
// module is on every machine the tests run on.
import { execFileSync } from "node:child_process";
import { readdir } from "node:fs/promises";
import path from "node:path";

const RUN = `
import json, sqlite3, sys, urllib.request
mode, file, statement, params = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
if mode == "ro":
    db = sqlite3.connect("file:" + urllib.request.pathname2url(file) + "?mode=ro", uri=True)
else:
    db = sqlite3.connect(file, timeout=5)
if mode == "script":
    db.executescript(statement)
    rows = []
else:
    rows = db.execute(statement, params).fetchall()
db.commit()
print(json.dumps(rows))
`;

function run(mode, file, statement, params = []) {
  return JSON.parse(execFileSync("python3", ["-c", RUN, mode, file, statement, JSON.stringify(params)], { encoding: "utf8" }));
}

/** One statement with its parameters; answers the rows. */
export const sql = (file, statement, params = []) => run("rw", file, statement, params);
/** Several statements in one go. */
export const sqlScript = (file, script) => run("script", file, script);
/** Rows read without opening the file for writing. */
export const readRows = (file, statement) => run("ro", file, statement);

/** Every file or folder under `dir` whose name holds `word`: the companion files of drafts, say. */
export async function named(dir, word) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
    const full = path.join(dir, entry.name);
    if (entry.name.includes(word)) out.push(full);
    else if (entry.isDirectory()) out.push(...(await named(full, word)));
  }
  return out;
}
