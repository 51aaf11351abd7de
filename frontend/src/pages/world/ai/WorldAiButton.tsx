// The spend button of a world task: the quote on hover, confirmation, permit
// and run on a click, "停下" while it runs, and the failure's text after.
import { useEffect, useRef, useState } from "react";
import { worldAiApi, type WorldAiRequest } from "../../../bridge/wireWorldAi";
import { useOptionalAiKeyGate } from "../../../shell/AiKeyGate";
import { CostButton, type SpendContext } from "../../../shell/CostButton";
import { useAppStore } from "../../../store/appStore";
import { AI_UNAVAILABLE, runFailure, spendOnWorldTask, stopWorldRun, type WorldRun } from "./spend";

export function WorldAiButton(props: {
  bookPath: string;
  request: () => WorldAiRequest;
  activity: string;
  disabled: boolean;
  /** Reads the answer; a throw shows its text and changes nothing. */
  onAnswer: (answer: unknown) => void;
  children: string;
}) {
  const { bookPath, request, activity, disabled, onAnswer, children } = props;
  const gate = useOptionalAiKeyGate();
  const aiOn = useAppStore((s) => s.prefs?.aiEnabled !== false);
  const [running, setRunning] = useState<WorldRun | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const live = useRef(true);
  const runRef = useRef<WorldRun | null>(null);
  runRef.current = running;
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      stopWorldRun(bookPath, runRef.current);
    };
  }, [bookPath]);

  if (!gate || !aiOn) return <p role="alert">{AI_UNAVAILABLE}</p>;
  const asked = request();
  const spend = async (context: SpendContext) => {
    setProblem(null);
    try {
      const result = await spendOnWorldTask(context, gate, bookPath, asked, activity, (run) => live.current && setRunning(run));
      if (live.current && result) onAnswer(result.answer);
    } catch (failure) {
      if (!live.current) return;
      setProblem(runFailure(failure));
    } finally {
      if (live.current) setRunning(null);
    }
  };
  return (
    <>
      {running ? (
        <button
          type="button"
          onClick={() => {
            stopWorldRun(bookPath, running);
            setRunning(null);
          }}
        >
          停下
        </button>
      ) : (
        <CostButton
          quote={() => worldAiApi.quote(bookPath, asked).then((q) => ({ minFen: q.minFen, maxFen: q.maxFen, basis: q.basis }))}
          quoteKey={JSON.stringify(["world", bookPath, asked])}
          disabled={disabled}
          activity={activity}
          onSpend={spend}
        >
          {children}
        </CostButton>
      )}
      {running && <p className="world-saving">AI 正在想…</p>}
      {problem && <p role="alert">{problem}</p>}
    </>
  );
}
