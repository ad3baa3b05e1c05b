import { describe, expect, it } from "vitest";
import { placeSidePanels, toggleSidePanel, type PanelChoices, type SidePanel } from "./sidePanels";

const auto: PanelChoices = { tracks: "auto", history: "auto" };

describe("placeSidePanels", () => {
  it.each([
    // width, choices, tracks, history (with a track current)
    [1600, auto, "inline", "inline"],
    [1000, auto, "inline", "inline"],
    [999, auto, "none", "inline"],
    [800, auto, "none", "inline"],
    [760, auto, "none", "inline"],
    [759, auto, "none", "none"],
    [550, auto, "none", "none"],
    [800, { tracks: "shown", history: "auto" }, "inline", "none"],
    [800, { tracks: "auto", history: "hidden" }, "none", "none"],
    [800, { tracks: "shown", history: "shown" }, "none", "inline"],
    [550, { tracks: "shown", history: "auto" }, "drawer", "none"],
    [550, { tracks: "shown", history: "shown" }, "none", "drawer"],
    [1600, { tracks: "hidden", history: "shown" }, "none", "inline"],
    [1600, { tracks: "shown", history: "hidden" }, "inline", "none"],
  ] as [number, PanelChoices, string, string][])("at %i px with %o: tracks %s, history %s", (width, choices, tracks, history) => {
    expect(placeSidePanels(width, choices, true)).toEqual({ tracks, history });
  });

  // A returning user has tracks stored and none current: where one panel fits it is the list.
  it.each([
    // width, choices, tracks, history (with no track current)
    [1600, auto, "inline", "inline"],
    [1000, auto, "inline", "inline"],
    [999, auto, "inline", "none"],
    [900, auto, "inline", "none"],
    [760, auto, "inline", "none"],
    [759, auto, "none", "none"],
    [550, auto, "none", "none"],
    [900, { tracks: "hidden", history: "auto" }, "none", "none"],
    [900, { tracks: "auto", history: "shown" }, "none", "inline"],
    [900, { tracks: "shown", history: "shown" }, "inline", "none"],
    [550, { tracks: "auto", history: "shown" }, "none", "drawer"],
    [550, { tracks: "shown", history: "shown" }, "drawer", "none"],
    [1600, { tracks: "hidden", history: "auto" }, "none", "inline"],
  ] as [number, PanelChoices, string, string][])("with no track current at %i px with %o: tracks %s, history %s", (width, choices, tracks, history) => {
    expect(placeSidePanels(width, choices, false)).toEqual({ tracks, history });
  });
});

describe("toggleSidePanel", () => {
  const run = (width: number, presses: SidePanel[], trackCurrent = true) =>
    presses.reduce((choices, side) => toggleSidePanel(width, choices, side, trackCurrent), auto);

  it.each([
    // width, presses, tracks, history
    [1600, ["tracks"], "none", "inline"],
    [1600, ["tracks", "tracks"], "inline", "inline"],
    [1600, ["history", "tracks"], "none", "none"],
    [800, ["tracks"], "inline", "none"],
    [800, ["tracks", "history"], "none", "inline"],
    [800, ["history"], "none", "none"],
    [800, ["history", "history"], "none", "inline"],
    [550, ["tracks"], "drawer", "none"],
    [550, ["tracks", "history"], "none", "drawer"],
    [550, ["tracks", "tracks"], "none", "none"],
    [550, ["history", "history"], "none", "none"],
  ] as [number, SidePanel[], string, string][])("at %i px after %o: tracks %s, history %s", (width, presses, tracks, history) => {
    expect(placeSidePanels(width, run(width, presses), true)).toEqual({ tracks, history });
  });

  it.each([
    // width, presses, tracks, history (with no track current)
    [900, ["tracks"], "none", "none"],
    [900, ["tracks", "tracks"], "inline", "none"],
    [900, ["history"], "none", "inline"],
    [900, ["history", "tracks"], "inline", "none"],
  ] as [number, SidePanel[], string, string][])("with no track current at %i px after %o: tracks %s, history %s", (width, presses, tracks, history) => {
    expect(placeSidePanels(width, run(width, presses, false), false)).toEqual({ tracks, history });
  });

  it("keeps a panel the user opened on a small window when the window grows", () => {
    const choices = run(550, ["tracks"]);
    expect(placeSidePanels(1600, choices, true)).toEqual({ tracks: "inline", history: "inline" });
    expect(placeSidePanels(800, choices, true)).toEqual({ tracks: "inline", history: "none" });
  });
});
