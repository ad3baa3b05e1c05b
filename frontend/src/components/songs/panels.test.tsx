import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { historyPages } from "@/test/historyPages";
import { HISTORY_PAGE } from "@/stores/versions";
import type { Song, SongHistoryEntry } from "@/lib/types";
import { resetSongStores, setSongState, songState, type SongState } from "@/test/songStores";
import { deleteSong } from "@/stores/songSteps";
import { formatSongTime, formatVersionAge } from "./timeLabels";
import { SongList } from "./SongList";
import { SongHistory } from "./SongHistory";
import { windowOf } from "./useWindowedRows";

// Wednesday 15 May 2024, 12:00 local time.
const NOW = new Date(2024, 4, 15, 12, 0, 0).getTime();
const ago = (ms: number) => (NOW - ms) / 1000;
const H = 3_600_000;

describe("track time labels", () => {
  it.each([
    ["23h59m ago", 23 * H + 59 * 60_000, /^\d{2}:\d{2}/],
    ["24h ago", 24 * H, /^Yesterday$/],
    ["47h ago", 47 * H, /^Yesterday$/],
    ["48h ago", 48 * H, /^Mon$/],
    ["6 days ago", 6 * 24 * H, /^Thu$/],
    ["exactly 7 days ago", 7 * 24 * H, /^May 8$/],
    ["in the future", -2 * H, /^Wed$/],
  ])("%s", (_, msAgo, expected) => {
    expect(formatSongTime(ago(msAgo), NOW)).toMatch(expected);
  });
  it("shows today's time of day with two-digit hour and minute", () => {
    expect(formatSongTime(new Date(2024, 4, 15, 9, 5).getTime() / 1000, NOW)).toMatch(/^09:05/);
  });
});

describe("version ages", () => {
  it.each([
    [59, "now"],
    [60, "1m"],
    [3599, "59m"],
    [3600, "1h"],
    [86399, "23h"],
    [86400, "1d"],
    [604799, "6d"],
    [604800, "May 8"],
    [-100, "now"],
  ])("%i seconds gives %s", (seconds, label) => {
    expect(formatVersionAge(NOW / 1000 - seconds, NOW)).toBe(label);
  });
});

const song = (id: number, title: string): Song => ({ id, title, code: "", created_at: 1, updated_at: Date.now() / 1000 });
const entry = (id: number, explanation: string | null, title = `T${id}`): SongHistoryEntry => ({
  id,
  song_id: 1,
  code: `v${id}`,
  instruction: null,
  explanation,
  title,
  created_at: Date.now() / 1000 - 120,
  diff_json: null,
});

let bridge: FakeBridge;
beforeEach(() => {
  for (const method of ["log", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  resetSongStores();
  bridge = installFakeBridge({
    get_songs: () => [song(2, "Second"), song(1, "First")],
    get_song: ({ id }) => song(id as number, "Picked"),
    get_song_history: historyPages(() => [entry(1, "First idea"), entry(2, null, "Plain title"), entry(3, "Newest")]),
    create_song: ({ input }) => ({ ...song(9, "x"), ...(input as object) }),
    delete_song: () => true,
  });
});
afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("SongList", () => {
  it("lists the songs, marks the current one and selects on click", async () => {
    setSongState({ currentSongId: 1 });
    render(<SongList className="extra" />);
    await flush();
    const rows = screen.getAllByTestId("song-row");
    expect(rows.map((r) => r.textContent?.startsWith("Second") || r.textContent?.startsWith("First"))).toEqual([true, true]);
    expect(rows[1].className).toContain("bg-primary/[0.06]");
    expect(rows[0].className).not.toContain("bg-primary/[0.06]");
    fireEvent.click(rows[0]);
    await flush();
    expect(bridge.callsOf("get_song")).toEqual([{ id: 2 }]);
  });

  it("shows NO TRACKS and creates an Untitled song from NEW TRACK", async () => {
    bridge.on("get_songs", () => []);
    render(<SongList />);
    await flush();
    expect(screen.getByText("NO TRACKS")).toBeTruthy();
    fireEvent.click(screen.getByText("NEW TRACK"));
    await flush();
    expect(bridge.callsOf("create_song")).toEqual([{ input: { title: "Untitled", code: "" } }]);
  });

  it("shows LOADING... while the songs load", async () => {
    bridge.on("get_songs", () => new Promise(() => {}));
    render(<SongList />);
    await flush();
    expect(screen.getByText("LOADING...")).toBeTruthy();
  });

  it("asks before deleting, and the click does not select the row", async () => {
    render(<SongList />);
    await flush();
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const [deleteFirst] = screen.getAllByLabelText("Delete track");
    fireEvent.click(deleteFirst);
    await flush();
    expect(bridge.callsOf("delete_song")).toEqual([]);
    fireEvent.click(deleteFirst);
    await flush();
    expect(confirm).toHaveBeenCalledWith("Delete this song?");
    expect(bridge.callsOf("delete_song")).toEqual([{ id: 2 }]);
    expect(bridge.callsOf("get_song")).toEqual([]);
    expect(screen.getAllByTestId("song-row")).toHaveLength(1);
  });
});

describe("the rows by keyboard", () => {
  it.each([
    ["Enter", "Enter"],
    ["Space", " "],
  ])("a track row and a version row are tab stops that %s selects", async (_, key) => {
    setSongState({ currentSongId: 1 });
    render(
      <>
        <SongList />
        <SongHistory />
      </>,
    );
    await flush();
    const [track] = screen.getAllByTestId("song-row");
    expect(track.getAttribute("role")).toBe("button");
    expect(track.tabIndex).toBe(0);
    fireEvent.keyDown(track, { key });
    await flush();
    expect(bridge.callsOf("get_song")).toEqual([{ id: 2 }]);

    setSongState({ currentSongId: 1 });
    await flush();
    const [version] = screen.getAllByTestId("history-row");
    expect(version.getAttribute("role")).toBe("button");
    expect(version.tabIndex).toBe(0);
    fireEvent.keyDown(version, { key });
    expect(songState().activeHistoryId).toBe(1);
  });

  it("a key on the row's delete control is the control's, and the control shows while focused", async () => {
    render(<SongList />);
    await flush();
    const [remove] = screen.getAllByLabelText("Delete track");
    fireEvent.keyDown(remove, { key: "Enter" });
    expect(bridge.callsOf("get_song")).toEqual([]);
    expect(remove.className).toMatch(/(^| )focus-visible:opacity-100( |$)/);
  });
});

describe("relative ages", () => {
  it("a version's age moves on while the list stays open", async () => {
    vi.useFakeTimers({ now: NOW, toFake: ["Date", "setInterval", "clearInterval", "setTimeout"] });
    try {
      bridge.on("get_song_history", historyPages(() => [{ ...entry(1, "Kept"), created_at: NOW / 1000 - 10 }]));
      setSongState({ currentSongId: 1 });
      render(<SongHistory />);
      await act(() => vi.advanceTimersByTimeAsync(10));
      expect(screen.getByTestId("history-row").textContent).toBe("KeptnowLATEST");
      await act(() => vi.advanceTimersByTimeAsync(6 * 60_000));
      expect(screen.getByTestId("history-row").textContent).toBe("Kept6mLATEST");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("SongHistory", () => {
  it("asks for a track when none is current", () => {
    render(<SongHistory />);
    expect(screen.getByText("SELECT A TRACK")).toBeTruthy();
    expect(screen.queryByText("0")).toBeNull();
  });

  it("loads the versions, badges the latest only, and shows a viewed one brightly", async () => {
    setSongState({ currentSongId: 1 });
    const { container } = render(<SongHistory />);
    await flush();
    expect(bridge.callsOf("get_song_history")).toEqual([{ songId: 1, limit: HISTORY_PAGE }]);
    const rows = screen.getAllByTestId("history-row");
    expect(rows.map((r) => r.textContent)).toEqual(["First idea2m", "Plain title2m", "Newest2mLATEST"]);
    expect(container.textContent).toContain("HISTORY3");
    fireEvent.click(rows[0]);
    expect(songState()).toMatchObject({ activeHistoryId: 1, song: "v1" });
    const dots = screen.getAllByTestId("history-dot");
    expect(dots[0].className).toContain("bg-primary shadow-[0_0_8px_var(--color-primary)]");
    expect(dots[2].className).toContain("bg-primary/60");
    expect(screen.getByText("First idea").className).toContain("text-primary");
    expect(screen.getByText("Newest").className).toContain("line-clamp-2");
  });

  it("scrolls to the end when a version is added, and stays where the user is when earlier ones come in", async () => {
    const versions = Array.from({ length: 150 }, (_, i) => entry(i + 1, `Change ${i + 1}`));
    bridge.on("get_song_history", historyPages(() => versions));
    setSongState({ currentSongId: 1 });
    render(<SongHistory />);
    await flush();
    const list = screen.getByTestId("history-list");
    Object.defineProperty(list, "scrollHeight", { value: 9000, configurable: true });
    versions.push(entry(151, "Composed"));
    await act(() => songState().loadHistory(1));
    expect(list.scrollTop).toBe(9000);
    // The user scrolls to the top: the earlier versions are read in, and the view stays there.
    act(() => {
      list.scrollTop = 0;
      fireEvent.scroll(list);
    });
    await flush();
    await flush();
    expect(songState().history).toHaveLength(151);
    expect(list.scrollTop).toBe(0);
    expect(screen.getAllByTestId("history-row")[0].textContent).toContain("Change 1");
  });

  it("goes back to SELECT A TRACK when the current song is deleted", async () => {
    setSongState({ currentSongId: 1, songs: [song(1, "a")] });
    render(<SongHistory />);
    await flush();
    await act(() => deleteSong(1));
    expect(screen.getByText("SELECT A TRACK")).toBeTruthy();
  });
});

describe("song panels during a stream", () => {
  // Each commit of a panel's tree is one call; the streamed code or change text are not shown in
  // either panel, so they must not cause one, while a field a panel shows does.
  it.each<[string, () => JSX.Element, Partial<SongState>]>([
    ["SongList", () => <SongList />, { songs: [song(3, "Third")] }],
    ["SongHistory", () => <SongHistory />, { history: [entry(4, "Later")] }],
  ])("%s re-renders for its own fields only", async (_, panel, own) => {
    setSongState({ currentSongId: 1 });
    const commits = vi.fn();
    render(<Profiler id="panel" onRender={commits}>{panel()}</Profiler>);
    await flush();
    commits.mockClear();
    act(() => setSongState({ song: 's("bd', compositionPhase: "streaming", changeDescription: "partial" }));
    act(() => setSongState({ song: 's("bd sd")' }));
    expect(commits).not.toHaveBeenCalled();
    act(() => setSongState(own));
    expect(commits).toHaveBeenCalled();
  });
});

describe("long lists render only the rows in view", () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => entry(i + 1, i === 0 ? null : `Change ${i + 1}`, `Start ${i + 1}`));
  const scrollTo = (box: HTMLElement, top: number) =>
    act(() => {
      box.scrollTop = top;
      fireEvent.scroll(box);
    });

  it("1,000 versions: a window of rows at the end, the first row reached by scrolling, a click selects", async () => {
    bridge.on("get_song_history", historyPages(() => many(1000)));
    setSongState({ currentSongId: 1 });
    render(<SongHistory />);
    await flush();
    const list = screen.getByTestId("history-list");
    expect(screen.getAllByTestId("history-row").length).toBeLessThan(100);
    // The latest version is in view after loading, and the count is of all versions.
    expect(screen.getByText("LATEST").closest('[data-testid="history-row"]')?.textContent).toContain("Change 1000");
    expect(screen.getByText("HISTORY")).toBeTruthy();
    expect(screen.getByText("1000")).toBeTruthy();
    // Only the newest page was read; the room of the others is kept above it.
    expect(songState().history).toHaveLength(HISTORY_PAGE);
    const [top, bottom] = [list.firstElementChild, list.lastElementChild].map((e) => parseFloat((e as HTMLElement).style.height));
    expect(top + 58 * screen.getAllByTestId("history-row").length + bottom).toBe(58 * 1000);
    Object.defineProperty(list, "scrollHeight", { value: 58 * 1000, configurable: true });
    await scrollTo(list, 0);
    // At the top, each earlier page is read in turn, once, until the first version.
    await waitFor(() => expect(screen.getAllByTestId("history-row")[0].textContent).toContain("Start 1"));
    expect(bridge.callsOf("get_song_history").map((c) => c.beforeId)).toEqual([undefined, ...Array.from({ length: 9 }, (_, i) => 901 - i * 100)]);
    const rows = screen.getAllByTestId("history-row");
    expect(rows.length).toBeLessThan(100);
    expect(screen.queryByTestId("history-earlier")).toBeNull();
    fireEvent.click(screen.getByText("Change 3"));
    expect(songState()).toMatchObject({ activeHistoryId: 3, song: "v3" });
  });

  it("says LOADING... where earlier versions are read, and why when they could not be", async () => {
    const pages = historyPages(() => many(300));
    let release: () => void = () => {};
    bridge.on("get_song_history", (args) => (args.beforeId === undefined ? pages(args) : new Promise((_, reject) => (release = () => reject("Database is locked")))));
    setSongState({ currentSongId: 1 });
    render(<SongHistory />);
    await flush();
    const list = screen.getByTestId("history-list");
    Object.defineProperty(list, "scrollHeight", { value: 58 * 300, configurable: true });
    await scrollTo(list, 0);
    expect(screen.getByTestId("history-earlier").textContent).toBe("LOADING...");
    await act(async () => release());
    await flush();
    expect(screen.getByTestId("history-earlier").textContent).toBe("Could not read earlier versions: Database is locked");
    // Not tried again in a loop: once, until the user comes back to them.
    expect(bridge.callsOf("get_song_history").filter((c) => c.beforeId !== undefined)).toHaveLength(1);
  });

  it("1,000 tracks: a window of rows at the top, the last one reached by scrolling, a click selects", async () => {
    const songs = Array.from({ length: 1000 }, (_, i) => song(1000 - i, `Track ${1000 - i}`));
    bridge.on("get_songs", () => songs);
    render(<SongList />);
    await flush();
    const box = screen.getByTestId("song-list");
    expect(screen.getAllByTestId("song-row").length).toBeLessThan(100);
    expect(screen.getAllByTestId("song-row")[0].textContent).toContain("Track 1000");
    await scrollTo(box, 52 * 1000);
    const rows = screen.getAllByTestId("song-row");
    expect(rows.length).toBeLessThan(100);
    expect(rows.at(-1)?.textContent).toContain("Track 1");
    fireEvent.click(screen.getByText("Track 1"));
    await flush();
    expect(bridge.callsOf("get_song")).toEqual([{ id: 1 }]);
  });

  it("a row formats its time once: selecting another track formats none again", async () => {
    // `format` is a getter that hands out the bound function: each use reads it once.
    // Typed as a plain property so the getter overload applies (the library declares a method).
    const format = vi.spyOn(Intl.DateTimeFormat.prototype as unknown as { format: string }, "format", "get");
    render(<SongList />);
    await flush();
    expect(format).toHaveBeenCalledTimes(2);
    format.mockClear();
    act(() => setSongState({ currentSongId: 2 }));
    act(() => setSongState({ currentSongId: 1 }));
    expect(screen.getAllByTestId("song-row")[1].className).toContain("bg-primary/[0.06]");
    expect(format).not.toHaveBeenCalled();
  });

  it("the spacers hold the height of the rows left out", async () => {
    bridge.on("get_songs", () => Array.from({ length: 1000 }, (_, i) => song(i + 1, `Track ${i + 1}`)));
    render(<SongList />);
    await flush();
    const box = screen.getByTestId("song-list");
    const spacers = [...box.querySelectorAll(':scope > div[aria-hidden="true"]')] as HTMLElement[];
    const rendered = screen.getAllByTestId("song-row").length;
    expect(spacers.map((s) => s.style.height)).toEqual(["0px", `${52 * (1000 - rendered)}px`]);
  });
});

describe("row windows", () => {
  it.each([
    // Rows of 100 px, 200 px rendered beyond each edge of the view.
    ["the top", 0, 300, { start: 0, end: 5, padTop: 0, padBottom: 1500 }],
    ["the middle", 500, 300, { start: 3, end: 10, padTop: 300, padBottom: 1000 }],
    ["the end", 1700, 300, { start: 15, end: 20, padTop: 1500, padBottom: 0 }],
    // Taken as a screen of 1,200 px.
    ["a box not laid out", 0, 0, { start: 0, end: 14, padTop: 0, padBottom: 600 }],
  ])("%s", (_, top, height, expected) => {
    expect(windowOf(Array(20).fill(100), top, height, 200)).toEqual(expected);
  });
  it("rows of different heights", () => {
    expect(windowOf([50, 300, 50, 50, 50], 360, 40, 0)).toEqual({ start: 2, end: 3, padTop: 350, padBottom: 100 });
  });
});
