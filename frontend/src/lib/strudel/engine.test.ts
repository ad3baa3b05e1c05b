import { describe, expect, it, vi } from "vitest";

// The engine's evaluate reports a failure only to the callback given at initialisation, and its
// evaluations may overlap: a stand-in whose evaluations end when the test says so.
const engine = vi.hoisted(() => ({
  onEvalError: undefined as ((error: unknown) => void) | undefined,
  started: [] as string[],
  finish: new Map<string, () => void>(),
}));
vi.mock("@strudel/web/web.mjs", () => ({
  initStrudel: (options: { onEvalError: (error: unknown) => void }) => {
    engine.onEvalError = options.onEvalError;
    return Promise.resolve();
  },
  evaluate: (code: string) => {
    engine.started.push(code);
    // A failing evaluation reports before it resolves, as the engine does.
    if (code.startsWith("bad")) engine.onEvalError?.(new Error(`${code} failed`));
    return new Promise<void>((resolve) => engine.finish.set(code, resolve));
  },
}));
vi.mock("@strudel/soundfonts/gm.mjs", () => ({ default: {} }));
vi.mock("./soundfontLoader", () => ({ getFontBufferSource: () => null }));

import { evaluateCode, initEngine } from "./engine";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("evaluateCode", () => {
  it.each([
    // [first, second, the evaluation that ends first]
    ["good-1", "bad-1", "good-1"],
    ["bad-2", "good-2", "good-2"],
  ])("%s and %s overlapping: each reports its own outcome", async (first, second, endsFirst) => {
    await initEngine(async () => {});
    engine.started.length = 0;
    const outcomes: Record<string, string> = {};
    const track = (code: string) =>
      evaluateCode(code).then(
        () => void (outcomes[code] = "ok"),
        (e: Error) => void (outcomes[code] = e.message),
      );
    const both = Promise.all([track(first), track(second)]);
    await settle();
    engine.finish.get(endsFirst)?.();
    await settle();
    for (const code of [first, second]) engine.finish.get(code)?.();
    await settle();
    for (const code of [first, second]) engine.finish.get(code)?.();
    await both;
    const expected = (code: string) => (code.startsWith("bad") ? `${code} failed` : "ok");
    expect(outcomes).toEqual({ [first]: expected(first), [second]: expected(second) });
    expect(engine.started).toEqual([first, second]);
  });
});
