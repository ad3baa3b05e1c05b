import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import type { TranscriptionRecord } from "@/lib/types";
import { formatDuration } from "@/components/history/formatDuration";
import { READ_AGAIN_MS } from "@/components/history/readAgain";
import { History } from "./History";

function record(i: number, extra: Partial<TranscriptionRecord> = {}): TranscriptionRecord {
  return {
    id: `t${i}`,
    text: `note ${i}`,
    created_at: Date.now() - i * 1000,
    audio_file_path: `/tmp/t${i}.wav`,
    audio_duration: 2.6,
    is_favorite: false,
    ...extra,
  };
}

// An in-memory store answering the transcript commands the way the back end does.
function installStore(items: TranscriptionRecord[]): FakeBridge {
  const store = { items: [...items] };
  const bridge = installFakeBridge({
    get_transcriptions: ({ limit, offset, query }) => {
      const q = typeof query === "string" ? query.toLowerCase() : null;
      const matching = store.items.filter((t) => q === null || t.text.toLowerCase().includes(q));
      const start = Number(offset ?? 0);
      return { total: matching.length, transcriptions: matching.slice(start, start + Number(limit ?? 50)) };
    },
    get_transcription_stats: () => ({ total_words: 12345, total_duration: 3725, total_count: store.items.length }),
    delete_transcription: ({ id }) => {
      store.items = store.items.filter((t) => t.id !== id);
      return true;
    },
    play_audio_file: () => null,
    stop_audio_playback: () => null,
    export_transcriptions_csv: () => ({ success: true, count: store.items.length, cancelled: null, error: null }),
  });
  return Object.assign(bridge, { store });
}

let bridge: FakeBridge;
const settle = () => act(async () => {});
const entries = () => screen.queryAllByTestId("transcription");

afterEach(() => {
  bridge?.uninstall();
  vi.restoreAllMocks();
});

describe("formatDuration", () => {
  it.each([
    [0, "0s"],
    [42.9, "42s"],
    [125, "2m 5s"],
    [3600, "1h 0m"],
    [3725, "1h 2m"],
  ])("%d -> %s", (s, text) => expect(formatDuration(s)).toBe(text));
});

describe("History", () => {
  beforeEach(() => vi.spyOn(console, "log").mockImplementation(() => {}));

  it("shows the totals and the newest page, with no pager up to 100 entries", async () => {
    bridge = installStore(Array.from({ length: 100 }, (_, i) => record(i)));
    render(<History />);
    await settle();
    expect(screen.getByText(new Intl.NumberFormat().format(12345))).toBeTruthy();
    expect(screen.getByText("1h 2m")).toBeTruthy();
    expect(entries()).toHaveLength(100);
    expect(screen.queryByText("Next")).toBeNull();
    expect(bridge.callsOf("get_transcriptions")[0]).toEqual({
      limit: 100,
      offset: 0,
      query: null,
      sortBy: "created_at",
      sortOrder: "DESC",
      favorite: null,
    });
  });

  // In a window the list box has a height: the rows that fill it come first, the rest in the
  // frames after, and each load (a new search, another page) starts from the top again.
  it("draws the rows in view first and every row of the page soon after, on each load", async () => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(400);
    bridge = installStore(Array.from({ length: 150 }, (_, i) => record(i)));
    render(<History />);
    await settle();
    const first = entries().length;
    expect(first).toBeGreaterThanOrEqual(Math.ceil(400 / 76));
    expect(first).toBeLessThan(20);
    await waitFor(() => expect(entries()).toHaveLength(100), { timeout: 10000 });
    expect(entries()[99].textContent).toContain("note 99");

    fireEvent.click(screen.getByText("Next"));
    await settle();
    expect(entries().length).toBe(first);
    await waitFor(() => expect(entries()).toHaveLength(50), { timeout: 10000 });
    fireEvent.change(screen.getByPlaceholderText("Search transcriptions..."), { target: { value: "note 1" } });
    await settle();
    expect(entries().length).toBe(first);
    await waitFor(() => expect(entries()).toHaveLength(61), { timeout: 10000 });
  });

  it("pages through 101 entries, and a new query goes back to the first page", async () => {
    bridge = installStore(Array.from({ length: 101 }, (_, i) => record(i)));
    render(<History />);
    await settle();
    expect(screen.getByText(/Page 1 of 2/)).toBeTruthy();
    fireEvent.click(screen.getByText("Next"));
    await settle();
    expect(entries()).toHaveLength(1);
    expect(screen.getByText(/Page 2 of 2/)).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText("Search transcriptions..."), { target: { value: "NOTE 1" } });
    await settle();
    const last = bridge.callsOf("get_transcriptions").at(-1)!;
    expect(last.offset).toBe(0);
    expect(last.query).toBe("NOTE 1");
    expect(screen.queryByText(/Page 2/)).toBeNull();
  });

  it("a search typed and cleared again goes back to the first page, not the page left", async () => {
    bridge = installStore(Array.from({ length: 201 }, (_, i) => record(i)));
    render(<History />);
    await settle();
    fireEvent.click(screen.getByText("Next"));
    await settle();
    fireEvent.click(screen.getByText("Next"));
    await settle();
    expect(screen.getByText(/Page 3 of 3/)).toBeTruthy();
    const search = screen.getByPlaceholderText("Search transcriptions...");
    fireEvent.change(search, { target: { value: "note" } });
    await settle();
    fireEvent.change(search, { target: { value: "" } });
    await settle();
    expect(bridge.callsOf("get_transcriptions").at(-1)).toMatchObject({ offset: 0, query: null });
    expect(screen.getByText(/Page 1 of 3/)).toBeTruthy();
    expect(entries()).toHaveLength(100);
  });

  it("reloads the totals after a delete", async () => {
    bridge = installStore([record(1), record(2)]);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    render(<History />);
    await settle();
    const count = () => screen.getByText("Total Transcriptions").nextElementSibling!.textContent;
    expect(count()).toBe("2");
    fireEvent.click(within(entries()[0]).getByLabelText("Delete"));
    await settle();
    expect(count()).toBe("1");
    expect(bridge.callsOf("get_transcription_stats")).toHaveLength(2);
  });

  it("marks the first match in the text's own case, rendered as text", async () => {
    bridge = installStore([record(1, { text: "Add <b>Bass</b> and more bass" })]);
    render(<History />);
    await settle();
    fireEvent.change(screen.getByPlaceholderText("Search transcriptions..."), { target: { value: "bass" } });
    await settle();
    const marked = document.querySelector(".bg-warning\\/30")!;
    expect(marked.textContent).toBe("Bass");
    expect(marked.parentElement!.textContent).toBe("Add <b>Bass</b> and more bass");
    expect(document.querySelector("b")).toBeNull();
  });

  it("says nothing was found, and suggests another term only for a search", async () => {
    bridge = installStore([]);
    render(<History />);
    await settle();
    expect(screen.getByText("No transcriptions found")).toBeTruthy();
    expect(screen.queryByText("Try a different search term")).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("Search transcriptions..."), { target: { value: "zzz" } });
    await settle();
    expect(screen.getByText("Try a different search term")).toBeTruthy();
  });

  it("shows the answer of the latest request, not the last to arrive", async () => {
    bridge = installStore([record(1, { text: "alpha" }), record(2, { text: "beta" })]);
    const original = bridge.handlers.get("get_transcriptions")!;
    const pending: (() => void)[] = [];
    bridge.on("get_transcriptions", (args) =>
      args.query === "a" ? new Promise((resolve) => pending.push(() => resolve(original(args)))) : original(args),
    );
    render(<History />);
    await settle();
    const input = screen.getByPlaceholderText("Search transcriptions...");
    fireEvent.change(input, { target: { value: "a" } });
    fireEvent.change(input, { target: { value: "be" } });
    await settle();
    pending.forEach((release) => release());
    await settle();
    expect(entries().map((e) => e.querySelector("p")!.textContent)).toEqual(["beta"]);
  });

  it("deleting the last entry of the last page keeps the pager so the user can go back", async () => {
    bridge = installStore(Array.from({ length: 101 }, (_, i) => record(i)));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    render(<History />);
    await settle();
    fireEvent.click(screen.getByText("Next"));
    await settle();
    fireEvent.click(within(entries()[0]).getByLabelText("Delete"));
    await settle();
    expect(screen.getByText("No transcriptions found")).toBeTruthy();
    expect(screen.getByText(/Page 2 of/)).toBeTruthy();
    fireEvent.click(screen.getByText("Previous"));
    await settle();
    expect(entries()).toHaveLength(100);
  });

  it("asks before deleting and keeps the entry when the user says no", async () => {
    bridge = installStore([record(1)]);
    vi.spyOn(window, "confirm").mockReturnValue(false);
    render(<History />);
    await settle();
    fireEvent.click(screen.getByLabelText("Delete"));
    await settle();
    expect(bridge.callsOf("delete_transcription")).toHaveLength(0);
    expect(entries()).toHaveLength(1);
  });

  it("plays one entry at a time and stops the one playing", async () => {
    bridge = installStore([record(1), record(2), record(3, { audio_file_path: null, audio_duration: null })]);
    render(<History />);
    await settle();
    const [first, second, third] = entries();
    expect(within(third).queryByLabelText("Play")).toBeNull();
    expect(third.textContent).not.toMatch(/\ds$/);
    expect(first.textContent).toMatch(/3s$/);

    fireEvent.click(within(first).getByLabelText("Play"));
    await settle();
    expect(bridge.callsOf("play_audio_file")).toEqual([{ filePath: "/tmp/t1.wav" }]);
    fireEvent.click(within(second).getByLabelText("Play"));
    await settle();
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c.includes("audio"))).toEqual([
      "play_audio_file",
      "stop_audio_playback",
      "play_audio_file",
    ]);
    expect(within(first).getByLabelText("Play")).toBeTruthy();
    fireEvent.click(within(second).getByLabelText("Stop"));
    await settle();
    expect(bridge.callsOf("stop_audio_playback")).toHaveLength(2);
    expect(within(second).getByLabelText("Play")).toBeTruthy();
  });

  it("returns to play when the recording has played to its end", async () => {
    bridge = installStore([record(1), record(2)]);
    render(<History />);
    await settle();
    const [first, second] = entries();
    fireEvent.click(within(first).getByLabelText("Play"));
    await settle();
    // The end of another file, as from a player that an earlier screen started, changes nothing.
    act(() => bridge.emit("audio-playback-ended", "/tmp/t2.wav"));
    expect(within(first).getByLabelText("Stop")).toBeTruthy();
    act(() => bridge.emit("audio-playback-ended", "/tmp/t1.wav"));
    expect(within(first).getByLabelText("Play")).toBeTruthy();
    expect(bridge.callsOf("stop_audio_playback")).toHaveLength(0);

    // A sound so short that it ends before its play call answers.
    bridge.on("play_audio_file", ({ filePath }) => {
      bridge.emit("audio-playback-ended", filePath);
      return null;
    });
    fireEvent.click(within(second).getByLabelText("Play"));
    await settle();
    expect(within(second).getByLabelText("Play")).toBeTruthy();
  });

  it("a failed play leaves the entry stopped and logs", async () => {
    bridge = installStore([record(1)]);
    bridge.on("play_audio_file", () => Promise.reject("Failed to open audio file."));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<History />);
    await settle();
    fireEvent.click(screen.getByLabelText("Play"));
    await settle();
    expect(screen.getByLabelText("Play")).toBeTruthy();
    expect(log).toHaveBeenCalledWith("Failed to play audio:", "Failed to open audio file.");
  });

  it("reloads the totals and the current page when a transcript is added", async () => {
    bridge = installStore([record(1)]);
    render(<History />);
    await settle();
    (bridge as unknown as { store: { items: TranscriptionRecord[] } }).store.items.unshift(record(0, { text: "fresh" }));
    act(() => bridge.emit("transcription-added", "t0"));
    await settle();
    expect(screen.getByText("fresh")).toBeTruthy();
    expect(bridge.callsOf("get_transcription_stats")).toHaveLength(2);
  });

  it("ends its subscriptions when it unmounts", async () => {
    bridge = installStore([]);
    const view = render(<History />);
    await settle();
    expect(bridge.listenerCount("transcription-added")).toBe(2);
    view.unmount();
    expect(bridge.listenerCount("transcription-added")).toBe(0);
  });

  it("exports and reports the outcome in the log and on screen", async () => {
    bridge = installStore([record(1), record(2)]);
    const log = vi.spyOn(console, "log");
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const outcome = () => screen.queryByTestId("export-outcome");
    bridge.on("export_transcriptions_csv", () => ({ success: true, count: 2, cancelled: null, error: null, path: "/home/u/t.csv" }));
    render(<History />);
    await settle();
    fireEvent.click(screen.getByText("Export CSV"));
    await settle();
    expect(log).toHaveBeenCalledWith("Exported 2 transcriptions");
    expect(outcome()?.textContent).toBe("Exported 2 transcriptions to /home/u/t.csv");
    expect(outcome()?.getAttribute("role")).toBe("status");

    bridge.on("export_transcriptions_csv", () => ({ success: false, count: null, cancelled: true, error: null }));
    fireEvent.click(screen.getByText("Export CSV"));
    await settle();
    expect(err).not.toHaveBeenCalled();
    expect(outcome()).toBeNull();

    bridge.on("export_transcriptions_csv", () => ({ success: false, count: null, cancelled: null, error: "disk full" }));
    fireEvent.click(screen.getByText("Export CSV"));
    await settle();
    expect(err).toHaveBeenCalledWith("Export failed:", "disk full");
    expect(outcome()?.textContent).toBe("Export failed: disk full");
    expect(outcome()?.getAttribute("role")).toBe("alert");

    bridge.on("export_transcriptions_csv", () => Promise.reject("Failed to write CSV: Permission denied"));
    fireEvent.click(screen.getByText("Export CSV"));
    await settle();
    expect(err).toHaveBeenCalledWith("Export error:", "Failed to write CSV: Permission denied");
    expect(outcome()?.textContent).toBe(
      "Export failed: Failed to write CSV: Permission denied. Choose a folder you can write to and try again.",
    );
    fireEvent.click(screen.getByLabelText("Dismiss"));
    expect(outcome()).toBeNull();
  });

  it("shows a bounded part of a long transcript, widens it on request and copies all of it", async () => {
    const long = "word ".repeat(400_000);
    bridge = installStore([record(1, { text: long })]);
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    render(<History />);
    await settle();
    const [entry] = entries();
    const shownText = () => entry.querySelector("p")!.textContent!.length;
    expect(shownText()).toBe(1001);
    expect(within(entry).getByText(/Showing 1,000 of 2,000,000 characters/)).toBeTruthy();
    fireEvent.click(within(entry).getByText("SHOW MORE"));
    expect(shownText()).toBe(10_001);
    fireEvent.click(within(entry).getByText("SHOW MORE"));
    expect(shownText()).toBe(100_001);
    expect(within(entry).queryByText("SHOW MORE")).toBeNull();
    expect(within(entry).getByText(/Copy takes the whole text/)).toBeTruthy();
    fireEvent.click(within(entry).getByLabelText("Copy"));
    await settle();
    expect(writeText).toHaveBeenCalledWith(long);
  });

  it("a transcript's age moves on while the screen stays open", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    try {
      bridge = installStore([record(0, { created_at: Date.now() })]);
      render(<History />);
      await settle();
      expect(entries()[0].textContent).toContain("Just now");
      await act(() => vi.advanceTimersByTimeAsync(6 * 60_000));
      expect(entries()[0].textContent).toContain("6m ago");
    } finally {
      vi.useRealTimers();
    }
  });

  it("copies a transcript with the web view's clipboard", async () => {
    bridge = installStore([record(1, { text: "copy me" })]);
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    render(<History />);
    await settle();
    fireEvent.click(screen.getByLabelText("Copy"));
    await settle();
    expect(writeText).toHaveBeenCalledWith("copy me");
  });

  it("a failed reload keeps the list shown, ends the spinner and says why", async () => {
    bridge = installStore([record(1, { text: "kept" })]);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<History />);
    await settle();
    bridge.on("get_transcriptions", () => Promise.reject("Database not initialized"));
    act(() => bridge.emit("transcription-added", "x"));
    await settle();
    expect(screen.getByText("kept")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("Could not read the transcriptions: Database not initialized");
    expect(log).toHaveBeenCalledWith("Failed to load transcriptions:", "Database not initialized");
  });

  it("a first load that fails says why instead of an empty list, and the next load clears it", async () => {
    bridge = installStore([record(1, { text: "there" })]);
    const original = bridge.handlers.get("get_transcriptions")!;
    const busy = "The database is locked by another program; try again when it is closed";
    bridge.on("get_transcriptions", () => Promise.reject(busy));
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<History />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe(`Could not read the transcriptions: ${busy}`);
    expect(screen.queryByText("No transcriptions found")).toBeNull();
    bridge.on("get_transcriptions", original);
    act(() => bridge.emit("transcription-added", "x"));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("there")).toBeTruthy();
  });

  it("a failed delete keeps the entry and the total", async () => {
    bridge = installStore([record(1), record(2)]);
    bridge.on("delete_transcription", () => Promise.reject("locked"));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<History />);
    await settle();
    fireEvent.click(within(entries()[0]).getByLabelText("Delete"));
    await settle();
    expect(entries()).toHaveLength(2);
    expect(log).toHaveBeenCalledWith("Failed to delete transcription:", "locked");
  });
});

describe("History while another program holds the database", () => {
  const busy = "The database is locked by another program; try again when it is closed";
  const locked = () => Promise.reject(busy);
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it("says that the totals and the list could not be read, in place of zeros and an empty list", async () => {
    bridge = installStore([record(1)]);
    bridge.on("get_transcription_stats", locked);
    bridge.on("get_transcriptions", locked);
    render(<History />);
    await settle();
    expect(screen.getByTestId("stats-error").textContent).toBe(`Could not read the totals: ${busy}`);
    expect(screen.getByTestId("history-error").textContent).toBe(`Could not read the transcriptions: ${busy}`);
    const values = screen.getAllByText("—");
    expect(values).toHaveLength(3);
    expect(screen.queryByText("0")).toBeNull();
    expect(screen.queryByText("0s")).toBeNull();
    expect(screen.queryByText("No transcriptions found")).toBeNull();
  });

  it("keeps totals read before, saying they are from before", async () => {
    bridge = installStore([record(1)]);
    render(<History />);
    await settle();
    bridge.on("get_transcription_stats", locked);
    act(() => bridge.emit("transcription-added", "x"));
    await settle();
    expect(screen.getByText("1h 2m")).toBeTruthy();
    expect(screen.getByTestId("stats-error").textContent).toBe(`Could not read the totals again; those shown are from before: ${busy}`);
  });

  it.each([
    ["the totals", "get_transcription_stats", "stats-error", () => screen.queryByText("1h 2m")],
    ["the list", "get_transcriptions", "history-error", () => screen.queryByText("note 1")],
  ] as const)("%s: read again with the control beside the failure, and by themselves once the lock is gone", async (_, command, testId, readBack) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    bridge = installStore([record(1)]);
    const answer = bridge.handlers.get(command)!;
    bridge.on(command, locked);
    render(<History />);
    await settle();
    const failure = () => screen.queryByTestId(testId);
    const control = () => within(failure()!.parentElement!).getByRole("button", { name: "Read again" });
    expect(failure()).toBeTruthy();
    const asked = bridge.callsOf(command).length;
    fireEvent.click(control());
    await settle();
    expect(bridge.callsOf(command).length).toBe(asked + 1);
    expect(failure()).toBeTruthy();

    // Still locked: read again by itself, and again after that failure.
    await act(async () => vi.advanceTimersByTime(READ_AGAIN_MS));
    await settle();
    expect(bridge.callsOf(command).length).toBe(asked + 2);
    await act(async () => vi.advanceTimersByTime(READ_AGAIN_MS));
    await settle();
    expect(bridge.callsOf(command).length).toBe(asked + 3);
    expect(readBack()).toBeNull();

    bridge.on(command, answer);
    await act(async () => vi.advanceTimersByTime(READ_AGAIN_MS));
    await settle();
    expect(failure()).toBeNull();
    expect(readBack()).toBeTruthy();
    // Read, it is not read again by itself.
    await act(async () => vi.advanceTimersByTime(3 * READ_AGAIN_MS));
    expect(bridge.callsOf(command).length).toBe(asked + 4);
  });
});
