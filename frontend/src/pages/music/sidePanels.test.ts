import { describe, expect, it } from "vitest";
import { placeSidePanels, toggleSidePanel, type PanelChoices, type SidePanel } from "./sidePanels";

const auto: PanelChoices = { tracks: "auto", history: "auto" };

describe("placeSidePanels", () => {
  it.each([
    // width, choices, tracks, history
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
    expect(placeSidePanels(width, choices)).toEqual({ tracks, history });
  });
});

describe("toggleSidePanel", () => {
  const run = (width: number, presses: SidePanel[]) =>
    presses.reduce((choices, side) => toggleSidePanel(width, choices, side), auto);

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
    expect(placeSidePanels(width, run(width, presses))).toEqual({ tracks, history });
  });

  it("keeps a panel the user opened on a small window when the window grows", () => {
    const choices = run(550, ["tracks"]);
    expect(placeSidePanels(1600, choices)).toEqual({ tracks: "inline", history: "inline" });
    expect(placeSidePanels(800, choices)).toEqual({ tracks: "inline", history: "none" });
  });
});
