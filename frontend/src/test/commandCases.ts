import { expect, it } from "vitest";
import { setActiveDraftSource } from "../bridge/draft";
import { installFakeIpc } from "./fakeIpc";

export interface CommandCase {
  name: string;
  run: () => Promise<unknown>;
  cmd: string;
  /** The arguments exactly as sent, the active draft 3 included. */
  sent: Record<string, unknown>;
}

/** Each wrapper call sends one command with exactly these arguments and hands back its answer. */
export function sendsCommands(cases: CommandCase[]): void {
  it.each(cases)("$name", async ({ run, cmd, sent }) => {
    setActiveDraftSource(() => 3);
    const ipc = installFakeIpc({ [cmd]: () => "answer" });
    await expect(run()).resolves.toBe("answer");
    expect(ipc.calls).toHaveLength(1);
    expect(ipc.calls[0].cmd).toBe(cmd);
    expect(ipc.calls[0].args).toStrictEqual(sent);
  });
}
