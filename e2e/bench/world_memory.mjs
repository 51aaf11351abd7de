// What the host keeps after whole saves of a very big world board (about
// 4.8 MB): its resident memory once the board is saved and read, against the
// same after three more whole saves, three reads, three drags sent as
// patches and a last whole save (which drops the board the patches kept).
// Each ratio is held to 1.2×. Run as `node e2e/bench/world_memory.mjs`.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { importSmallBook } from "../app.mjs";
import { isMain, runBench } from "./bench.mjs";
import { bigBoard } from "./world_open.mjs";

/** The resident size of process `pid`, in MB. */
async function residentMb(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kb = Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1]);
  if (!Number.isFinite(kb) || kb <= 0)
    throw new Error(`no resident size for ${pid}`);
  return kb / 1000;
}

async function bench(app) {
  const { host } = app;
  const bookPath = await importSmallBook(host, {
    file: "大图.dirad",
    title: "大图",
  });
  assert.equal(
    (await host.invoke("main", "open_book", { path: bookPath })).ok,
    true,
  );
  const read = async () => {
    const answer = await host.invoke("main", "world_read", {
      bookPath,
      activeDraftId: 1,
      editor: true,
    });
    assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 300));
    return answer.value;
  };
  const save = async (salt) => {
    const { revision, stamp, draftStamp } = await read();
    const world = bigBoard(200);
    world.features[0].points[0][0] = salt;
    const saved = await host.invoke("main", "world_save", {
      bookPath,
      activeDraftId: 1,
      edit: { revision, stamp, draftStamp, world, sim: null },
      stampsOnly: true,
    });
    assert.equal(saved.ok, true, JSON.stringify(saved).slice(0, 300));
  };
  await save(0.5);
  await read();
  const before = await residentMb(host.pid);
  for (let i = 1; i <= 3; i++) await save(i + 0.5);
  const saves = await residentMb(host.pid);
  for (let i = 0; i < 3; i++) await read();
  for (let i = 0; i < 3; i++) {
    const state = await read();
    const moved = state.world.features[1];
    moved.points[0] = [i + 2.5, 3];
    const edit = {
      revision: state.revision,
      stamp: state.stamp,
      draftStamp: state.draftStamp,
      patch: { features: { put: [moved] } },
      sim: null,
    };
    const patched = await host.invoke("main", "world_patch", {
      bookPath,
      activeDraftId: 1,
      edit,
    });
    assert.equal(patched.ok, true, JSON.stringify(patched));
  }
  const patches = await residentMb(host.pid);
  await save(9.5);
  const after = await residentMb(host.pid);
  const line = (what, mb) => {
    const ratio = mb / before;
    return `${what}: ${mb.toFixed(1)} MB, floor ${before.toFixed(1)} MB, ratio ${ratio.toFixed(2)}×; target ≤ 1.2×: ${ratio <= 1.2 ? "met" : "MISSED"}`;
  };
  return [
    `resident once the board is saved and read: ${before.toFixed(1)} MB; with the board three patches keep: ${patches.toFixed(1)} MB`,
    line("after three more whole saves", saves),
    line("after three reads, three patches and a last whole save", after),
  ];
}

if (isMain(import.meta)) await runBench("world memory", bench);
