// @vitest-environment node
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { TRIGGER_SUFFIX as S, wrapCodeWithTrigger } from "./wrapCodeWithTrigger";

type Hap = { value: Record<string, unknown>; context: { onTrigger?: unknown } };
type Pat = { queryArc(a: number, b: number): Hap[] };
let transpile: (code: string) => Promise<{ pattern: Pat }>;
let stackOf: (...patterns: Pat[]) => Pat;
const trigger = vi.fn();
// Labelled blocks register themselves with the engine's scheduler; collect them here instead.
const blocks: Pat[] = [];

beforeAll(async () => {
  const core = await import("@strudel/core");
  const mini = await import("@strudel/mini");
  const transpiler = await import("@strudel/transpiler");
  await core.evalScope(core, mini, { setcps: () => {}, setcpm: () => {}, samples: () => {} });
  mini.miniAllStrings();
  (globalThis as Record<string, unknown>).window = globalThis;
  (globalThis as Record<string, unknown>).__pelmorSoundTrigger = trigger;
  transpile = transpiler.evaluate;
  stackOf = core.stack as unknown as typeof stackOf;
  (core.Pattern.prototype as unknown as { p(this: Pat): Pat }).p = function () {
    blocks.push(this);
    return core.silence as unknown as Pat;
  };
});
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
});

describe("wrapCodeWithTrigger", () => {
  const cases: { name: string; code: string; out: string }[] = [
    { name: "one expression", code: 's("bd*4")', out: `(\ns("bd*4")\n)${S}` },
    { name: "set-up call lifted out, blank line dropped", code: 'setcps(0.5)\n\nstack(s("bd*4"), s("hh*8"))', out: `setcps(0.5);\n(\nstack(s("bd*4"), s("hh*8"))\n)${S}` },
    { name: "set-up with its semicolon and others in order", code: 'samples("x");\nsetcpm(120);\ns("bd")', out: `setcpm(120);\nsamples("x");\n(\ns("bd")\n)${S}` },
    { name: "declarations are not parenthesised", code: 'let d = s("bd*4")\nd.fast(2)\n', out: `let d = s("bd*4")\nd.fast(2)${S}` },
    { name: "labelled blocks", code: '$: s("bd*4")\n\n$: s("hh*8")\n', out: `$: s("bd*4")\n${S}\n$: s("hh*8")\n${S}\n` },
    { name: "a bare label is left alone", code: "$:", out: "$:" },
  ];
  it.each(cases)("$name", ({ code, out }) => {
    expect(wrapCodeWithTrigger(code)).toBe(out);
  });

  it.each([
    ['s("bd*4")', 4],
    ['setcps(0.5)\n\nstack(s("bd*4"), s("hh*8"))', 12],
    ['let d = s("bd*4")\nd.fast(2)', 8],
    ['$: s("bd*4")\n\n$: s("hh*8")\n', 12],
  ])("the rewritten %j evaluates and every event reports to the callback", async (code, events) => {
    blocks.length = 0;
    const { pattern } = await transpile(wrapCodeWithTrigger(code as string));
    const haps = (blocks.length > 0 ? stackOf(...blocks) : pattern).queryArc(0, 1);
    expect(haps).toHaveLength(events);
    for (const hap of haps) {
      trigger.mockClear();
      (hap.context as { onTrigger(h: Hap): void; dominantTrigger: boolean }).onTrigger(hap);
      expect(trigger).toHaveBeenCalledWith(hap);
      // The engine's own output still plays the event.
      expect((hap.context as { dominantTrigger: boolean }).dominantTrigger).toBe(false);
    }
  });

  it("cuts a set-up call at its first closing parenthesis, so the rewrite fails to evaluate", async () => {
    const code = 'setcps(f(1))\ns("bd")';
    const wrapped = wrapCodeWithTrigger(code);
    expect(wrapped.startsWith("setcps(f(1);\n")).toBe(true);
    await expect(transpile(wrapped)).rejects.toThrow();
  });
});
