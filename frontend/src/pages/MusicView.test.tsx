import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { historyPages } from "@/test/historyPages";
import { resetSongStores, setSongState, songState } from "@/test/songStores";
import { selectSong, setSongWithDescription } from "@/stores/songSteps";
import { initialRecordingState, useRecordingStore } from "@/stores/recordingStore";
import { getStrudelPlayer } from "@/lib/strudel/player";
import { SAMPLE_BASE_URL } from "@/lib/strudel/config";
import { Recorder } from "@/lib/recorder";

// The engine does not run under jsdom: a stand-in records evaluations, stops and volume ramps.
const engineLog = vi.hoisted(() => [] as string[]);
// Code holding one of these words fails to evaluate as the engine reports an undefined name.
const brokenWords = vi.hoisted(() => ["nosuchthing"]);
// While set, the sound lists cannot be loaded, as with the sample host down.
const soundsDown = vi.hoisted(() => ({ on: false }));
vi.mock("@/lib/strudel/engine", () => ({
  gm: {},
  initEngine: async (prebake: () => Promise<void>) => prebake(),
  samples: async (url: string) => {
    if (soundsDown.on) throw new Error(`error loading "${url}"`);
  },
  registerSoundfont: () => {},
  getAudioContext: () => ({ state: "running", currentTime: 0 }),
  getOutput: () => ({
    destinationGain: {
      gain: {
        value: 1,
        cancelScheduledValues: () => {},
        setValueAtTime: () => {},
        linearRampToValueAtTime: (v: number, t: number) => engineLog.push(`volume ${+v.toFixed(3)} ${Math.round(t * 1000)}`),
      },
    },
  }),
  evaluateCode: async (code: string, autoplay = true) => {
    engineLog.push(`${autoplay ? "eval" : "try"} ${code.includes("__pelmorSoundTrigger") ? code.split("\n")[1] : code}`);
    const word = brokenWords.find((w) => code.includes(w));
    if (word) throw new Error(`${word} is not defined`);
  },
  hush: () => engineLog.push("hush"),
}));

import { MusicView, NOT_RUN_TEXT } from "./MusicView";
import { STORED_TEXT } from "./music/versionReport";

let bridge: FakeBridge;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const song = (id: number, code: string) => ({ id, title: `Song ${id}`, code, created_at: 1, updated_at: 1 });

beforeEach(async () => {
  engineLog.length = 0;
  soundsDown.on = false;
  for (const method of ["log", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  resetSongStores();
  useRecordingStore.setState({ ...initialRecordingState });
  Object.assign(Recorder.getInstance(), { isRecording: false, currentRecordingId: null });
  bridge = installFakeBridge({
    get_songs: () => [],
    get_song: ({ id }) => song(id as number, id === 3 ? "" : `s("song${id}")`),
    get_song_history: historyPages(() => []),
    create_song: ({ input }) => ({ ...song(9, ""), ...(input as object) }),
    check_stream_available: () => false,
    check_whisper_available: () => true,
    "plugin:recorder|start_recording": () => null,
  });
  await getStrudelPlayer().init();
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const playButton = () => screen.getByRole("button", { name: /^(Play|Stop)$/ });
const evaluations = () => engineLog.filter((l) => l.startsWith("eval"));

describe("MusicView", () => {
  it("creates an Untitled song before the first recording", async () => {
    render(<MusicView />);
    await flush();
    expect(screen.getByText("NO TRACK SELECTED")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    // The press asks whether speech works, makes the song, then starts the microphone.
    await flush();
    await flush();
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c === "create_song" || c.startsWith("plugin:recorder|start"))).toEqual([
      "create_song",
      "plugin:recorder|start_recording",
    ]);
    expect(screen.getByRole("heading").textContent).toBe("Untitled");
    expect(screen.getByText("RECORDING...")).toBeTruthy();
    expect(screen.getByText("(CANCEL)")).toBeTruthy();
    expect(screen.getByText("REC")).toBeTruthy();
  });

  it("does not record when the song cannot be created, and shows why", async () => {
    bridge.on("create_song", () => Promise.reject("Database not initialized"));
    render(<MusicView />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await flush();
    expect(bridge.callsOf("plugin:recorder|start_recording")).toEqual([]);
    expect(screen.getByTestId("error-text").textContent).toBe("Database not initialized");
  });

  it("a double press while the first song is being created makes one song and one recording", async () => {
    let created: () => void = () => {};
    bridge.on("create_song", ({ input }) => new Promise((r) => (created = () => r({ ...song(9, ""), ...(input as object) }))));
    render(<MusicView />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await flush();
    created();
    await flush();
    expect(bridge.callsOf("create_song")).toHaveLength(1);
    expect(bridge.callsOf("plugin:recorder|start_recording")).toHaveLength(1);
    expect(screen.getByText("RECORDING...")).toBeTruthy();
  });

  it("(CANCEL) discards the recording instead of composing it", async () => {
    bridge.on("plugin:recorder|stop_recording", () => "/data/temp/rec.wav");
    bridge.on("delete_temp_audio", () => null);
    bridge.on("transcribe_file", () => "spoken");
    setSongState({ currentSongId: 1, song: "x" });
    render(<MusicView />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await flush();
    fireEvent.click(screen.getByText("(CANCEL)"));
    await flush();
    expect(bridge.callsOf("delete_temp_audio")).toEqual([{ filePath: "/data/temp/rec.wav" }]);
    expect(bridge.callsOf("transcribe_file")).toEqual([]);
    expect(screen.getByText("RECORD")).toBeTruthy();
  });

  it("gives the keyboard focus back to the record control once it is enabled again", async () => {
    setSongState({ currentSongId: 1, song: "x" });
    render(<MusicView />);
    await flush();
    const record = screen.getByRole("button", { name: "Record" });
    // The web view moves the focus of a control that becomes disabled to the page (jsdom does not,
    // so the test puts it there).
    record.focus();
    record.blur();
    act(() => useRecordingStore.setState({ recordingState: "transcribing" }));
    expect(document.activeElement).toBe(document.body);
    act(() => useRecordingStore.setState({ recordingState: "idle" }));
    expect(document.activeElement).toBe(record);

    // Focus the user has put elsewhere meanwhile stays there.
    const volume = screen.getByLabelText("Volume");
    act(() => useRecordingStore.setState({ recordingState: "transcribing" }));
    volume.focus();
    act(() => useRecordingStore.setState({ recordingState: "idle" }));
    expect(document.activeElement).toBe(volume);
  });

  it.each([
    ["transcribing", { recordingState: "transcribing" }, {}],
    ["composing", {}, { compositionPhase: "waiting" }],
  ] as const)("disables the record control while %s", async (_, recording, songs) => {
    setSongState({ currentSongId: 1, song: "x", ...songs });
    useRecordingStore.setState(recording);
    render(<MusicView />);
    await flush();
    expect((screen.getByRole("button", { name: "Record" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText("(CANCEL)")).toBeNull();
  });

  it("shows the waiting overlay with the tool status, then the streamed code", async () => {
    setSongState({ currentSongId: 1, song: "old", compositionPhase: "waiting", composingSongId: 1, toolStatus: "Searching samples..." });
    render(<MusicView />);
    await flush();
    expect(screen.getByText("SEARCHING SAMPLES...")).toBeTruthy();
    expect((playButton() as HTMLButtonElement).disabled).toBe(true);
    act(() => songState().startStreaming("new partial"));
    expect(screen.queryByText("SEARCHING SAMPLES...")).toBeNull();
  });

  it("evaluates a composed version once when the composition ends during playback", async () => {
    setSongState({ currentSongId: 1, song: 's("a")' });
    render(<MusicView />);
    await flush();
    fireEvent.click(playButton());
    await flush();
    expect(evaluations()).toEqual(['eval s("a")']);
    act(() => {
      songState().startComposing();
      songState().startStreaming('s("b');
    });
    await flush();
    act(() => {
      setSongWithDescription('s("b")', "", "T", null);
      songState().finishComposing();
    });
    await flush();
    expect(evaluations()).toEqual(['eval s("a")', 'eval s("b")']);
  });

  it("switching to a track with code during playback goes on with that track; an empty track stops", async () => {
    setSongState({ currentSongId: 1, song: 's("song1")' });
    render(<MusicView />);
    await flush();
    fireEvent.click(playButton());
    await flush();
    engineLog.length = 0;
    await act(() => selectSong(2));
    await flush();
    expect(engineLog.filter((l) => !l.startsWith("volume"))).toEqual(["hush", 'eval s("song2")']);
    expect(screen.getByText("PLAYING", { selector: "span.text-fs-xs" })).toBeTruthy();

    engineLog.length = 0;
    await act(() => selectSong(3));
    await flush();
    expect(engineLog.filter((l) => !l.startsWith("volume"))).toEqual(["hush"]);
    expect(screen.getByText("PLAY")).toBeTruthy();
  });

  it("ducks the music while recording and brings it back afterwards; mute holds it at 0", async () => {
    setSongState({ currentSongId: 1, song: 's("a")' });
    render(<MusicView />);
    await flush();
    fireEvent.click(playButton());
    await flush();
    expect(engineLog).toContain("volume 0.8 300");
    engineLog.length = 0;
    act(() => useRecordingStore.setState({ recordingState: "recording" }));
    expect(engineLog).toEqual(["volume 0.2 200"]);
    engineLog.length = 0;
    act(() => useRecordingStore.setState({ recordingState: "idle" }));
    expect(engineLog).toEqual(["volume 0.8 300"]);

    engineLog.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Mute" }));
    expect(engineLog[0]).toBe("volume 0 50");
    expect((screen.getByLabelText("Volume") as HTMLInputElement).value).toBe("0");
    act(() => useRecordingStore.setState({ recordingState: "recording" }));
    expect(engineLog.at(-1)).toBe("volume 0 200");
    act(() => useRecordingStore.setState({ recordingState: "idle" }));

    engineLog.length = 0;
    fireEvent.change(screen.getByLabelText("Volume"), { target: { value: "0.5" } });
    expect(engineLog[0]).toBe("volume 0.5 50");
    expect(screen.getByRole("button", { name: "Mute" })).toBeTruthy();
  });

  it("shows the change notice for 4 s, fades it for 300 ms, then removes it", async () => {
    vi.useFakeTimers();
    setSongState({ currentSongId: 1, song: "x" });
    render(<MusicView />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => songState().setChangeDescription("Added hats"));
    expect(screen.getByTestId("change-notice").className).toContain("opacity-100");
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(screen.getByTestId("change-notice").className).toContain("opacity-0");
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(screen.queryByTestId("change-notice")).toBeNull();
    expect(songState().changeDescription).toBeNull();
  });

  it("a notice that arrives while a closed one fades out stays", async () => {
    vi.useFakeTimers();
    setSongState({ currentSongId: 1, song: "x" });
    render(<MusicView />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => songState().setChangeDescription("Added hats"));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await act(() => vi.advanceTimersByTimeAsync(100));
    act(() => songState().setChangeDescription("Slower"));
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(screen.getByTestId("change-notice").textContent).toContain("Slower");
    expect(screen.getByTestId("change-notice").className).toContain("opacity-100");
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(screen.queryByTestId("change-notice")).toBeNull();
  });

  it("rotates the TRY examples every 3 s for an empty song", async () => {
    vi.useFakeTimers();
    setSongState({ currentSongId: 1, song: "" });
    render(<MusicView />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('"Play a chill lo-fi beat"', { selector: ".animate-fade-in" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(screen.getByText('"Create a four-on-the-floor house groove"', { selector: ".animate-fade-in" })).toBeTruthy();
  });

  it("pulses the record prompt while the control is usable, not while a composition runs", async () => {
    setSongState({ currentSongId: 1, song: "x" });
    render(<MusicView />);
    await flush();
    const prompt = () => screen.getByTestId("record-prompt");
    expect(prompt().className).toBe("animate-pulse");
    expect(prompt().textContent).toBe("RECORDTO EDIT");
    act(() => songState().startComposing());
    expect(prompt().className).toBe("");
    expect(prompt().textContent).toBe("RECORDTO EDIT");
    act(() => songState().finishComposing());
    expect(prompt().className).toBe("animate-pulse");
  });

  it("holds the TRY examples while the window is hidden and goes on from there once shown", async () => {
    vi.useFakeTimers();
    let visibility: DocumentVisibilityState = "hidden";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    setSongState({ currentSongId: 1, song: "" });
    render(<MusicView />);
    await act(() => vi.advanceTimersByTimeAsync(9000));
    expect(screen.getByText('"Play a chill lo-fi beat"', { selector: ".animate-fade-in" })).toBeTruthy();
    visibility = "visible";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(screen.getByText('"Create a four-on-the-floor house groove"', { selector: ".animate-fade-in" })).toBeTruthy();
  });

  it.each([
    ["a", "1 lines"],
    ["a\nb\n", "3 lines"],
  ])("counts the lines of %j as %s", async (code, label) => {
    setSongState({ currentSongId: 1, song: code });
    render(<MusicView />);
    await flush();
    expect(screen.getByText(label)).toBeTruthy();
  });

  it("prefers the song store's error over the player's", async () => {
    setSongState({ currentSongId: 1, song: "x", error: "Error: Model busy" });
    render(<MusicView />);
    await flush();
    expect(screen.getByTestId("error-text").textContent).toBe("Error: Model busy");
  });

  // A composition result shown as the recording store applies it: shown, then idle at once.
  const composed = (code: string, explanation: string) =>
    act(() => {
      songState().startComposing();
      setSongWithDescription(code, explanation, "T", null);
      songState().finishComposing();
    });
  const notice = () => screen.queryByTestId("change-notice");
  const errorShown = () => screen.queryByTestId("error-text")?.textContent ?? null;
  // The technical words folded under the report, opened as the user opens them.
  const errorDetails = () => {
    if (!screen.queryByTestId("error-details")) fireEvent.click(screen.getByRole("button", { name: "(DETAILS)" }));
    return screen.getByTestId("error-details").textContent;
  };
  // The screen on a song with code, and a composition result for it, with nothing playing.
  async function composedOnScreen(code: string, explanation: string) {
    setSongState({ currentSongId: 1, song: 's("a")' });
    render(<MusicView />);
    await flush();
    await composed(code, explanation);
    await flush();
  }

  it("says CHANGES APPLIED only for code that ran; code that cannot run is reported when it arrives, also with nothing playing", async () => {
    bridge.on("update_song", ({ id, input }) => ({ ...song(id as number, ""), ...(input as object) }));
    await composedOnScreen('s("good")', "Made it good");
    expect(engineLog.filter((l) => l.startsWith("try"))).toEqual(['try s("good")']);
    expect(evaluations()).toEqual([]);
    expect(notice()?.textContent).toMatch(/^CHANGES APPLIEDMade it good/);
    expect(errorShown()).toBeNull();

    await composed("s(nosuchthing)", "Added a thing");
    await flush();
    expect(notice()?.textContent).toMatch(/^CHANGES STORED, NOT RUNAdded a thing/);
    expect(errorShown()).toBe(`${NOT_RUN_TEXT}\n💡 Check for typos in function/variable names. Common functions: s(), note(), stack(), arrange().`);
    expect(errorDetails()).toBe("Undefined variable or function: nosuchthing is not defined");
    expect(playButton().getAttribute("aria-label")).toBe("Play");

    // Closed, it stays closed; the next composition that runs leaves no report either.
    fireEvent.click(screen.getByRole("button", { name: "Close error" }));
    expect(errorShown()).toBeNull();
    await composed("s(nosuchthing, 2)", "Still broken");
    await flush();
    expect(screen.queryByTestId("error-details")).toBeNull();
    expect(errorDetails()).toMatch(/nosuchthing is not defined/);
    await composed('s("mended")', "Mended");
    await flush();
    expect(errorShown()).toBeNull();
    expect(notice()?.textContent).toMatch(/^CHANGES APPLIEDMended/);
  });

  it.each([
    ["ran", "stored", "CHANGES APPLIED"],
    ["failed", "stored", "CHANGES STORED, NOT RUN"],
    ["ran", "failed", "CHANGES APPLIED, NOT STORED"],
    ["failed", "failed", "CHANGES NOT RUN, NOT STORED"],
    ["no-sounds", "stored", "CHANGES STORED, SOUNDS NOT LOADED"],
    ["no-engine", "stored", "CHANGES STORED, ENGINE NOT STARTED"],
    ["no-sounds", "failed", "CHANGES NOT STORED, SOUNDS NOT LOADED"],
    ["ran", "pending", null],
  ] as const)("the notice for code that %s and a version %s reads %s", async (changeCheck, storeCheck, heading) => {
    setSongState({ currentSongId: 1, song: "x" });
    render(<MusicView />);
    await flush();
    act(() => setSongState({ changeDescription: "Added hats", changeCheck, storeCheck }));
    expect(notice()?.textContent ?? null).toBe(heading && `${heading}Added hats`);
  });

  it("without its sounds the engine is blamed, not the code, and the next Play starts it again", async () => {
    bridge.on("update_song", ({ id, input }) => ({ ...song(id as number, ""), ...(input as object) }));
    Object.assign(getStrudelPlayer(), { initialized: false });
    soundsDown.on = true;
    await composedOnScreen('s("good")', "Made it good");
    expect(notice()?.textContent).toBe("CHANGES STORED, SOUNDS NOT LOADEDMade it good");
    const shown = errorShown() ?? "";
    expect(shown).toBe(
      `The music engine could not load its sounds from ${new URL(SAMPLE_BASE_URL).host}: check the connection, then press Play to try again. ${STORED_TEXT}`,
    );
    expect(errorDetails()).toMatch(/^error loading "/);
    expect(shown).not.toMatch(/did not run|syntax/i);

    // Play while the host is still down says the same of the engine, and plays nothing.
    fireEvent.click(playButton());
    await flush();
    expect(errorShown()).toMatch(/could not load its sounds/);
    expect(playButton().getAttribute("aria-label")).toBe("Play");

    soundsDown.on = false;
    fireEvent.click(playButton());
    await flush();
    await flush();
    expect(evaluations()).toEqual(['eval s("good")']);
    expect(errorShown()).toBeNull();
    expect(playButton().getAttribute("aria-label")).toBe("Stop");
  });

  it("code that ran but could not be stored is said so, with the store's failure", async () => {
    bridge.on("update_song", () => Promise.reject("database is locked"));
    await composedOnScreen('s("good")', "Made it good");
    expect(engineLog.filter((l) => l.startsWith("try"))).toEqual(['try s("good")']);
    expect(notice()?.textContent).toBe("CHANGES APPLIED, NOT STOREDMade it good");
    expect(errorShown()).toBe("database is locked");
  });

  it("code that did not run is not called stored before the store has answered", async () => {
    let answer: (v: unknown) => void = () => {};
    bridge.on("update_song", ({ id, input }) => new Promise((r) => (answer = () => r({ ...song(id as number, ""), ...(input as object) }))));
    await composedOnScreen("s(nosuchthing)", "Added a thing");
    expect(errorShown()).toMatch(/^Undefined variable or function: nosuchthing is not defined/);
    expect(notice()).toBeNull();
    await act(async () => answer(null));
    await flush();
    expect(errorShown()?.startsWith(`${NOT_RUN_TEXT}\n💡`)).toBe(true);
    expect(errorDetails()).toMatch(/^Undefined variable/);
    expect(notice()?.textContent).toBe("CHANGES STORED, NOT RUNAdded a thing");
  });

  it("during playback, swaps the composed code in once and says whether it ran", async () => {
    bridge.on("update_song", ({ id, input }) => ({ ...song(id as number, ""), ...(input as object) }));
    setSongState({ currentSongId: 1, song: 's("a")' });
    render(<MusicView />);
    await flush();
    fireEvent.click(playButton());
    await flush();
    await composed("s(nosuchthing)", "Broke it");
    await flush();
    expect(evaluations()).toEqual(['eval s("a")', "eval s(nosuchthing)", "eval s(nosuchthing)"]);
    expect(notice()?.textContent).toMatch(/^CHANGES STORED, NOT RUN/);
    expect(playButton().getAttribute("aria-label")).toBe("Stop");
  });

  it("keeps Stop, Mute and Volume usable while composing, the overlay over the code only, with a cancel control", async () => {
    setSongState({ currentSongId: 1, song: 's("a")' });
    render(<MusicView />);
    await flush();
    fireEvent.click(playButton());
    await flush();
    expect(screen.queryByText("(CANCEL)")).toBeNull();
    act(() => {
      useRecordingStore.setState({ recordingState: "transcribing" });
      songState().startComposing();
    });
    const overlay = screen.getByText("COMPOSING").parentElement!;
    for (const control of [playButton(), screen.getByRole("button", { name: "Mute" }), screen.getByLabelText("Volume")]) {
      expect((control as HTMLButtonElement).disabled).toBe(false);
      expect(overlay.contains(control)).toBe(false);
    }
    expect(screen.getByText("(CANCEL)")).toBeTruthy();
    fireEvent.click(playButton());
    expect(playButton().getAttribute("aria-label")).toBe("Play");
    expect((playButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it("streams code only over the song it is composed for", async () => {
    setSongState({ currentSongId: 1, song: 's("a")' });
    render(<MusicView />);
    await flush();
    act(() => songState().startComposing());
    await act(() => selectSong(2));
    act(() => songState().startStreaming('s("for one'));
    expect(screen.queryByText("COMPOSING")).toBeNull();
    expect(songState().streamingSong).toBe("");
  });

  it("says which track a composition is for while another one is shown, and of none when it is the one shown", async () => {
    bridge.on("get_songs", () => [song(1, 's("a")'), song(2, 's("b")')]);
    setSongState({ currentSongId: 1, song: 's("a")' });
    render(<MusicView />);
    await flush();
    const composingFor = () => screen.queryByTestId("composing-for")?.textContent ?? null;
    act(() => {
      useRecordingStore.setState({ recordingState: "transcribing" });
      songState().startComposing();
    });
    expect(composingFor()).toBeNull();
    await act(() => selectSong(2));
    expect(screen.getByText("PROCESSING...")).toBeTruthy();
    expect(composingFor()).toBe('FOR TRACK:"Song 1"');
    act(() => setSongState({ songs: [song(2, 's("b")')] }));
    expect(composingFor()).toBe("FOR ANOTHER TRACK");
    await act(() => selectSong(1));
    expect(composingFor()).toBeNull();
    act(() => songState().finishComposing());
    await act(() => selectSong(2));
    expect(composingFor()).toBeNull();
  });

  it("closes the change notice with Escape, and keeps a long one long enough to read", async () => {
    vi.useFakeTimers();
    setSongState({ currentSongId: 1, song: "x" });
    render(<MusicView />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => songState().setChangeDescription("Added hats"));
    fireEvent.keyDown(document, { key: "Escape" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(notice()).toBeNull();

    act(() => songState().setChangeDescription("word ".repeat(40)));
    await act(() => vi.advanceTimersByTimeAsync(11_000));
    expect(notice()?.className).toContain("opacity-100");
    await act(() => vi.advanceTimersByTimeAsync(1_300));
    expect(notice()).toBeNull();
  });

  it("shows [viewing history] while a version is viewed", async () => {
    setSongState({ currentSongId: 1, song: "x", title: "Beat", activeHistoryId: 4 });
    render(<MusicView />);
    await flush();
    expect(screen.getByRole("heading").textContent).toBe("Beat[viewing history]");
  });
});
