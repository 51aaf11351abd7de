// A small book made by the headless host and left open, then the desktop
// program started on it under the driver.
import assert from "node:assert/strict";
import { importSmallBook, startApp } from "../app.mjs";
import { startProgram } from "./webdriver.mjs";

/**
 * Answers { app, driver, session, bookPath }; the caller stops the driver, then the app.
 * `prepare` (host, bookPath) runs on the open book before the host stops.
 */
export async function startProgramOnBook(program, book, prepare = null) {
  const app = await startApp({ browser: false });
  const { host } = app;
  let bookPath;
  try {
    bookPath = await importSmallBook(host, book);
    const opened = await host.invoke("main", "open_book", { path: bookPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await prepare?.(host, bookPath);
  } finally {
    await host.stop();
  }
  const { driver, session } = await startProgram(host.dirs, program);
  return { app, driver, session, bookPath };
}
