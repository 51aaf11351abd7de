// Test harness: the test host started with --llm-probe offers commands that
// make one paid model call; this panel drives them through the real cost
// confirmation and key gate. Without the probe it renders nothing.
import { useEffect, useRef, useState } from "react";
import { errorText, inShell, invoke, subscribe } from "../../bridge";
import type { AiProvider } from "../../bridge/wire";
import { requestPermit, useAiKeyGate } from "../../shell/AiKeyGate";
import { consentFor, type Quote } from "../../shell/CostApproval";
import { CostButton, type SpendContext } from "../../shell/CostButton";
import { useAppStore } from "../../store/appStore";

let asked: Promise<boolean> | null = null;

/** Whether the back end has the probe; asked once per page. */
export function probeEnabled(): Promise<boolean> {
  asked ??= inShell()
    ? invoke("probe_llm_enabled").then(
        (on) => on === true,
        () => false,
      )
    : Promise.resolve(false);
  return asked;
}

/** For tests: ask the back end again. */
export function resetProbe(): void {
  asked = null;
}

const QUOTE: Quote = { minFen: 30, maxFen: 50, basis: "测试用的固定报价" };

interface Usage {
  cacheHit: number;
  cacheMiss: number;
  output: number;
}

type Outcome = { text: string; usage?: Usage } | { error: string };

export function AiProbePanel() {
  const [on, setOn] = useState(false);
  useEffect(() => {
    let live = true;
    void probeEnabled().then((enabled) => live && setOn(enabled));
    return () => {
      live = false;
    };
  }, []);
  return on ? <ProbeControls /> : null;
}

function ProbeControls() {
  const gate = useAiKeyGate();
  const [streamed, setStreamed] = useState("");
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const nextId = useRef(1);

  const start =
    (run: (permit: number, provider: AiProvider) => Promise<Outcome>) =>
    async ({ approve, signal }: SpendContext) => {
      const s = useAppStore.getState();
      const provider = s.prefs?.aiProvider === "openai" ? "openai" : "deepseek";
      if (!s.book || !(await approve(QUOTE, { signal, consents: [consentFor(provider)] }))) return;
      const granted = await requestPermit(gate.request, s.book.path, signal, "AI 测试");
      if (!granted) return;
      setStreamed("");
      setOutcome(null);
      setOutcome(await run(granted.permit, granted.provider));
    };

  const stream = start(async (permit, provider) => {
    const requestId = `probe-${nextId.current++}`;
    const end = subscribe<{ requestId?: string; text?: string }>("probe-llm-delta", (delta) => {
      if (delta?.requestId === requestId && typeof delta.text === "string") setStreamed((text) => text + delta.text);
    });
    try {
      await end.listening;
      const answer = (await invoke("probe_llm_stream", { permit, provider, requestId, prompt: "写一句月色。" })) as { text: string; usage: Usage };
      return { text: answer.text, usage: answer.usage };
    } catch (failure) {
      return { error: errorText(failure) };
    } finally {
      end();
    }
  });

  const toolRound = start(async (permit, provider) => {
    try {
      const answer = (await invoke("probe_llm_tool_round", { permit, provider, prompt: "林舟是谁？" })) as {
        content: string;
        toolCalls: { name: string; arguments: string }[];
        usage: Usage;
      };
      const calls = answer.toolCalls.map((call) => `${call.name} ${call.arguments}`).join("；");
      return { text: calls || answer.content, usage: answer.usage };
    } catch (failure) {
      return { error: errorText(failure) };
    }
  });

  return (
    <section className="settings-row ai-probe" aria-label="AI 测试">
      <div className="settings-row-text">
        <div className="settings-row-title">AI 测试</div>
        <output aria-label="流式文字">{streamed}</output>
        {outcome && (
          <p role="status" aria-label="AI 测试结果">
            {"error" in outcome
              ? outcome.error
              : `${outcome.text}（用量 ${outcome.usage?.cacheHit ?? 0}/${outcome.usage?.cacheMiss ?? 0}/${outcome.usage?.output ?? 0}）`}
          </p>
        )}
      </div>
      <div className="settings-row-control">
        <CostButton quote={QUOTE} quoteKey="probe-stream" activity="AI 测试" onSpend={stream}>
          流式对话
        </CostButton>
        <CostButton quote={QUOTE} quoteKey="probe-tools" activity="AI 测试" onSpend={toolRound}>
          工具轮
        </CostButton>
      </div>
    </section>
  );
}
