// Where the music screen's two side panels go at a given window width. The centre column needs
// its room first: below BOTH_PANELS_MIN_WIDTH only one panel fits beside it, below
// ONE_PANEL_MIN_WIDTH none does, and a panel the user opens there lies over the centre's body
// as a drawer (the header with both toggles stays free).
export type SidePanel = "tracks" | "history";
// "auto" follows the width; "shown" and "hidden" are what the user last chose with the toggle.
export type PanelChoice = "auto" | "shown" | "hidden";
export type PanelPlacement = "inline" | "drawer" | "none";
export type PanelChoices = Record<SidePanel, PanelChoice>;
export type PanelPlacements = Record<SidePanel, PanelPlacement>;

export const BOTH_PANELS_MIN_WIDTH = 1000;
export const ONE_PANEL_MIN_WIDTH = 760;

// Which panel comes first when only one fits: the history, which shows what the last change did;
// with no track current the track list, since the stored tracks are what the user needs first.
const priority = (trackCurrent: boolean): SidePanel[] => (trackCurrent ? ["history", "tracks"] : ["tracks", "history"]);

export function panelSlots(windowWidth: number): number {
  return windowWidth >= BOTH_PANELS_MIN_WIDTH ? 2 : windowWidth >= ONE_PANEL_MIN_WIDTH ? 1 : 0;
}

export function placeSidePanels(windowWidth: number, choices: PanelChoices, trackCurrent: boolean): PanelPlacements {
  const slots = panelSlots(windowWidth);
  const order = priority(trackCurrent);
  const placements: PanelPlacements = { tracks: "none", history: "none" };
  let free = slots;
  // Panels the user opened take the room first, then those left to the width.
  for (const wanted of ["shown", "auto"] as const) {
    for (const side of order) {
      if (choices[side] !== wanted || placements[side] !== "none") continue;
      // Left to the width, the panel that comes second shows only where both panels fit.
      if (wanted === "auto" && side === order[1] && slots < 2) continue;
      if (free > 0) {
        placements[side] = "inline";
        free--;
      } else if (slots === 0 && wanted === "shown" && !Object.values(placements).includes("drawer")) {
        placements[side] = "drawer";
      }
    }
  }
  return placements;
}

// The toggle flips what the user sees; opening a panel where both do not fit gives the other
// panel's room back to the width.
export function toggleSidePanel(windowWidth: number, choices: PanelChoices, side: SidePanel, trackCurrent: boolean): PanelChoices {
  const shown = placeSidePanels(windowWidth, choices, trackCurrent)[side] !== "none";
  const other: SidePanel = side === "tracks" ? "history" : "tracks";
  const next: PanelChoices = { ...choices, [side]: shown ? "hidden" : "shown" };
  if (!shown && panelSlots(windowWidth) < 2 && next[other] === "shown") next[other] = "auto";
  return next;
}
