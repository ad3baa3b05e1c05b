import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";

// The engine does not run under jsdom: a stand-in records what the player asks of it.
const fake = vi.hoisted(() => {
  const gain = { value: 1, cancelScheduledValues: vi.fn(), setValueAtTime: vi.fn(), linearRampToValueAtTime: vi.fn() };
  return {
    gain,
    log: [] as string[],
    evaluateFails: [] as unknown[],
    initGate: null as Promise<void> | null,
    samplesFail: false,
    initFails: null as Error | null,
    ctx: { state: "running", currentTime: 5, resume: vi.fn(async () => {}) },
    // Evaluations of these codes wait until their gate opens.
    evalGates: new Map<string, Promise<void>>(),
  };
});
vi.mock("./engine", () => ({
  gm: { gm_piano: ["a"], gm_gunshot: ["b"] },
  initEngine: vi.fn(async (prebake: () => Promise<void>) => {
    fake.log.push("init");
    await fake.initGate;
    if (fake.initFails) throw fake.initFails;
    await prebake();
  }),
  samples: vi.fn(async (url: string) => {
    fake.log.push(`samples ${url}`);
    if (fake.samplesFail) throw new Error("Failed to fetch");
  }),
  registerSoundfont: vi.fn((name: string) => fake.log.push(`sound ${name}`)),
  getAudioContext: () => fake.ctx,
  getOutput: () => ({ destinationGain: { gain: fake.gain } }),
  evaluateCode: vi.fn(async (code: string) => {
    const gate = [...fake.evalGates].find(([c]) => code.includes(c))?.[1];
    if (gate) await gate;
    fake.log.push(`eval ${code.includes("__pelmorSoundTrigger") ? "wrapped" : "plain"}`);
    const failure = fake.evaluateFails.shift();
    if (failure) throw failure;
  }),
  hush: vi.fn(() => fake.log.push("hush")),
}));

import { SAMPLE_BASE_URL } from "./config";
import { EngineStartError, StrudelPlayer, type RunAnswer } from "./player";
import { getSoundActivityTracker } from "./soundActivity";

beforeEach(() => {
  fake.log.length = 0;
  fake.evaluateFails = [];
  fake.initGate = null;
  fake.evalGates.clear();
  fake.samplesFail = false;
  fake.ctx.state = "running";
  vi.clearAllMocks();
  for (const method of ["log", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("StrudelPlayer", () => {
  it("initialises once, loading the four manifests and registering the GM sounds", async () => {
    const player = new StrudelPlayer();
    let open: () => void = () => {};
    fake.initGate = new Promise((r) => (open = r));
    const both = Promise.all([player.play('s("bd")'), player.play('s("hh")')]);
    open();
    await both;
    expect(fake.log.filter((l) => l === "init")).toHaveLength(1);
    expect(fake.log.filter((l) => l.startsWith("samples")).map((l) => l.split("/").pop())).toEqual([
      "tidal-drum-machines.json",
      "Dirt-Samples.json",
      "piano.json",
      "vcsl.json",
    ]);
    expect(fake.log).toContain("sound gm_gunshot");
    expect(player.initialized).toBe(true);
  });

  // A start that fails is the engine's fault, named as such, never the song's; the next play
  // starts the engine again.
  it.each([
    ["a sound list that cannot be loaded", (): void => void (fake.samplesFail = true), "no-sounds", `The music engine could not load its sounds from ${new URL(SAMPLE_BASE_URL).host}: check the connection, then press Play to try again.`, "Failed to fetch"],
    ["another failure of the engine's start", (): void => void (fake.initFails = new Error("worklet gone")), "no-engine", "The music engine could not start: press Play to try again.", "worklet gone"],
  ] as const)("%s fails the play as the engine's and the next play starts it again", async (_, arrange, reason, message, detail) => {
    const player = new StrudelPlayer();
    arrange();
    const failure = await player.play("x").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(EngineStartError);
    expect(failure).toMatchObject({ reason, detail });
    expect((failure as Error).message).toBe(message);
    expect(player.initialized).toBe(false);
    expect(fake.log.some((l) => l.startsWith("sound") || l.startsWith("eval"))).toBe(false);
    fake.samplesFail = false;
    fake.initFails = null;
    await player.play("x");
    expect(fake.log.filter((l) => l === "init")).toHaveLength(2);
    expect(fake.log).toContain("eval wrapped");
  });

  it("falls back to the unwrapped code, then reports a labelled error with its suggestion", async () => {
    const player = new StrudelPlayer();
    fake.evaluateFails = [new Error("wrapped broke")];
    await player.play("s(1)");
    expect(fake.log.slice(-2)).toEqual(["eval wrapped", "eval plain"]);

    fake.evaluateFails = [new Error("x"), new Error("foo is not defined")];
    const error = await player.play("s(1)").catch((e) => e);
    expect(error.message).toBe("Undefined variable or function: foo is not defined");
    expect(error.suggestion).toMatch(/^Check for typos/);
  });

  it("resumes a suspended context and clears the sound activity before evaluating", async () => {
    const player = new StrudelPlayer();
    await player.init();
    getSoundActivityTracker().trigger("bd");
    fake.ctx.state = "suspended";
    await player.play("s(1)");
    expect(fake.ctx.resume).toHaveBeenCalled();
    expect(getSoundActivityTracker().getEntries()).toEqual([]);
  });

  it("reports played sounds through the global callback", async () => {
    await new StrudelPlayer().init();
    getSoundActivityTracker().clear();
    window.__pelmorSoundTrigger?.({ value: { s: "sd" } });
    window.__pelmorSoundTrigger?.({ value: { note: 60 } });
    expect(getSoundActivityTracker().getEntries().map((e) => e.name)).toEqual(["sd"]);
  });

  it("stops only once initialised", async () => {
    const player = new StrudelPlayer();
    player.stop();
    expect(fake.log).not.toContain("hush");
    await player.init();
    player.stop();
    expect(fake.log).toContain("hush");
  });

  it("a stop made while the engine starts cancels the plays waiting for it", async () => {
    const player = new StrudelPlayer();
    let open: () => void = () => {};
    fake.initGate = new Promise((r) => (open = r));
    const waiting = player.play('s("bd")');
    player.stop();
    open();
    expect(await waiting).toBe(false);
    expect(fake.log.filter((l) => l.startsWith("eval"))).toEqual([]);
    // Once the engine runs, an evaluation under way completes after a stop.
    const swapping = player.play('s("hh")');
    player.stop();
    expect(await swapping).toBe(true);
    expect(fake.log.slice(-2)).toEqual(["hush", "eval wrapped"]);
  });

  it.each([
    [1.5, 1],
    [-0.2, 0],
    [0.4, 0.4],
  ])("ramps the output gain to %s clamped to %s", async (volume, expected) => {
    const player = new StrudelPlayer();
    await player.init();
    player.setVolume(volume);
    expect(fake.gain.cancelScheduledValues).toHaveBeenCalledWith(5);
    expect(fake.gain.setValueAtTime).toHaveBeenCalledWith(1, 5);
    expect(fake.gain.linearRampToValueAtTime).toHaveBeenCalledWith(expected, 5.2);
  });

  it("applies a volume chosen before initialisation before the first evaluation", async () => {
    const player = new StrudelPlayer();
    player.setVolume(0, 300);
    expect(fake.gain.linearRampToValueAtTime).not.toHaveBeenCalled();
    fake.gain.linearRampToValueAtTime.mockImplementation(() => fake.log.push("volume"));
    await player.play("s(1)");
    expect(fake.gain.linearRampToValueAtTime).toHaveBeenCalledWith(0, 5);
    expect(fake.log.indexOf("volume")).toBeLessThan(fake.log.indexOf("eval wrapped"));
    fake.gain.linearRampToValueAtTime.mockReset();
  });
});

describe("useStrudel", () => {
  it("refuses blank code, shows a failure with its suggestion and keeps playing on a failed update", async () => {
    const { useStrudel } = await import("./useStrudel");
    const { result } = renderHook(() => useStrudel());
    await act(() => result.current.play("   "));
    expect(result.current.error).toBe("No code to play");
    expect(fake.log.filter((l) => l.startsWith("eval"))).toEqual([]);

    await act(() => result.current.play('s("bd")'));
    expect(result.current).toMatchObject({ isPlaying: true, error: null });

    fake.evaluateFails = [new Error("a"), new Error("Unexpected token")];
    await act(() => result.current.update("bad("));
    expect(result.current.isPlaying).toBe(true);
    expect(result.current.error).toBe(
      "Syntax error: Unexpected token\n\n💡 Check for missing quotes, parentheses, or commas. Make sure all brackets are balanced.",
    );

    const before = fake.log.length;
    await act(() => result.current.update(""));
    expect(fake.log.length).toBe(before);
    expect(result.current.error).not.toBeNull();

    fake.evaluateFails = [new Error("a"), "plain"];
    await act(() => result.current.play("x"));
    expect(result.current).toMatchObject({
      isPlaying: false,
      error: "plain\n\n💡 Check the code syntax and ensure all sounds/functions are valid.",
    });
  });

  it("leaving before the engine has started plays nothing", async () => {
    const { useStrudel } = await import("./useStrudel");
    const { getStrudelPlayer } = await import("./player");
    const player = getStrudelPlayer();
    player.initialized = false;
    let open: () => void = () => {};
    fake.initGate = new Promise((r) => (open = r));
    const { result, unmount } = renderHook(() => useStrudel());
    const playing = result.current.play('s("bd")');
    unmount();
    open();
    await act(() => playing);
    expect(fake.log.filter((l) => l.startsWith("eval"))).toEqual([]);
    const again = renderHook(() => useStrudel());
    await act(async () => {});
    expect(again.result.current.isPlaying).toBe(false);
    again.unmount();
  });

  it("a success after an overlapping failure clears the failure's text", async () => {
    const { useStrudel } = await import("./useStrudel");
    const { result } = renderHook(() => useStrudel());
    let open: () => void = () => {};
    fake.evalGates.set("good()", new Promise((r) => (open = r)));
    fake.evaluateFails = [new Error("a"), new Error("Unexpected token")];
    let failed: Promise<RunAnswer> = Promise.resolve(false);
    let succeeded: Promise<RunAnswer> = Promise.resolve(false);
    act(() => {
      failed = result.current.update("bad(");
      succeeded = result.current.update("good()");
    });
    await act(() => failed);
    expect(result.current.error).toMatch(/^Syntax error/);
    open();
    await act(() => succeeded);
    expect(result.current).toMatchObject({ isPlaying: true, error: null });
  });

  it("toggle stops while playing", async () => {
    const { useStrudel } = await import("./useStrudel");
    const { result } = renderHook(() => useStrudel());
    await act(async () => void (await result.current.toggle('s("bd")')));
    expect(result.current.isPlaying).toBe(true);
    await act(async () => void result.current.toggle('s("bd")'));
    expect(result.current.isPlaying).toBe(false);
    expect(fake.log).toContain("hush");
  });
});
