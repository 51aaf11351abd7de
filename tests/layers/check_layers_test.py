"""The layer check on small trees of its own: each case plants one include
and expects the check to pass or to fail naming the file, the line and the
rule. Then the real tree and the README's table.

usage: check_layers_test.py <repository>"""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile

repo = sys.argv[1]
loader = importlib.machinery.SourceFileLoader("check_layers",
                                              os.path.join(repo, "scripts", "check-layers"))
spec = importlib.util.spec_from_loader("check_layers", loader)
layers = importlib.util.module_from_spec(spec)
loader.exec_module(layers)

# file, include line, the fault the check reports (None: no fault)
CASES = [
    ("backup/backup.cpp", '#include "session/app_state.h"',
     'src/backup/backup.cpp:3: #include "session/app_state.h": session/ (rank 18) is for the '
     "commands and the wiring; backup/ (rank 17) must not include it"),
    ("continuation/continue_job.cpp", '#include "session/book_access.h"',
     "session/ (rank 18) is for the commands and the wiring; continuation/ (rank 18) must not "
     "include it"),
    ("continuation/continue_job.cpp", '#include "memes/sync/state.h"', None),
    ("work/paths.cpp", '#include "chapters/catalogue.h"',
     "work/ (rank 10) may not include chapters/ (rank 12): only lower ranks"),
    ("foreshadow/anchors.cpp", '#include "llm/chat.h"',
     "foreshadow/ and llm/ share rank 7 and stay independent"),
    ("platform/files.cpp", '#include "platform/headless/http_host.h"',
     "platform/ (rank 4) may not include platform/headless/ (rank 5)"),
    ("platform/headless/host.cpp", '#include "app/run.h"',
     "platform/headless/ (rank 5) may not include app/ (rank 20)"),
    ("lib/dispatch.cpp", '#include "commands/work/book_commands.h"',
     "lib/ (rank 5) may not include commands/ (rank 19)"),
    ("writing/save_chapter.cpp", '#include "rename/rename_records.h"',
     "writing/ (rank 14) may not include rename/ (rank 15): only lower ranks"),
    ("rename/apply.cpp", '#include "writing/snapshots.h"', None),
    ("arcs/arc_tree.cpp", '#include "arc_stage/arc_answer.h"',
     "arcs/ (rank 13) may not include arc_stage/ (rank 14): only lower ranks"),
    ("arc_stage/arc_answer.cpp", '#include "results/candidate_store.h"', None),
    ("results/changes/detect.cpp", '#include "relation_scan/reply.h"',
     "results/ and relation_scan/ share rank 13 and stay independent"),
    ("results/changes/detect.cpp", '#include "results/evidence.h"', None),
    ("commands/lore/lore_commands.cpp", '#include "commands/work/record_journal.h"', None),
    ("newfolder/a.cpp", '#include "error/app_error.h"', "folder newfolder/ is not in the layer table"),
    ("db/sqlite.cpp", '#include "sqlite.h"', 'name the folder ("<folder>/sqlite.h")'),
    ("platform/folders.cpp", "#include <glib/gstdio.h>",
     "src/platform/folders.cpp:3: #include <glib/gstdio.h>: toolkit headers stay in the shell"),
    ("platform/gtk/gtk_shell.cpp", '#include "assets/assets.h"', None),
    ("platform/gtk/gtk_shell.cpp", "#include <webkit2/webkit2.h>", None),
    ("commands/work/book_commands.cpp", '#include "session/app_state.h"', None),
    ("host_main.cpp", '#include "app/run.h"', None),
    ("work/schema/data_steps.cpp", '#include "work/connection.h"', None),
    ("commands/ai_sessions.cpp", '#include "llm/sessions.h"',
     "src/commands/ai_sessions.cpp: commands/ holds a folder per feature"),
]

failures = 0
for path, line, fault in CASES:
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(f"#include <vector>\n\n{line}\n")
        found = layers.check(root)
    ok = not found if fault is None else len(found) == 1 and fault in found[0]
    if not ok:
        print(f"FAIL: {path} with {line}: got {found}, wanted {fault or 'no fault'}")
        failures += 1

for fault in layers.check(os.path.join(repo, "src")):
    print(fault)
    failures += 1
with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
    if layers.table() not in f.read():
        print("README.md: the Layers table differs from scripts/check-layers --table")
        failures += 1
sys.exit(1 if failures else 0)
