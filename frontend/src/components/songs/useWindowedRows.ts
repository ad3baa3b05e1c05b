// Renders only the rows of a long list that are in (or near) the view of its scrolling box: the
// rest are two spacers of their estimated height. Rows are measured once rendered, so rows of
// different heights still add up to the right scroll height. Rows not read yet (`unread`, all
// before the first key) take their estimated height in the top spacer, so the scroll height is
// the whole list's from the start and rows read in later take the room kept for them.
import { useCallback, useLayoutEffect, useRef, useState } from "react";

export interface RowWindow {
  start: number;
  end: number; // one past the last row rendered
  padTop: number;
  padBottom: number;
}

// Pixels rendered beyond each edge of the view, so a quick scroll does not show blank space.
const OVERSCAN_PX = 600;
// A box that has not been laid out yet (or a test's document) reports no height: assume a screen.
const UNKNOWN_VIEW_PX = 1200;

export function windowOf(heights: readonly number[], scrollTop: number, viewHeight: number, overscan = OVERSCAN_PX): RowWindow {
  const from = Math.max(0, scrollTop - overscan);
  const to = scrollTop + (viewHeight > 0 ? viewHeight : UNKNOWN_VIEW_PX) + overscan;
  let top = 0;
  let start = 0;
  while (start < heights.length && top + heights[start] <= from) top += heights[start++];
  let end = start;
  let bottom = top;
  while (end < heights.length && bottom < to) bottom += heights[end++];
  let rest = 0;
  for (let i = end; i < heights.length; i++) rest += heights[i];
  return { start, end, padTop: top, padBottom: rest };
}

export interface WindowedRows extends RowWindow {
  // Whether the rows rendered reach (or nearly reach) the rows not read yet.
  nearUnread: boolean;
  // For the scrolling box, and for each rendered row under its key.
  boxRef: (el: HTMLElement | null) => void;
  rowRef: (key: string | number) => (el: HTMLElement | null) => void;
  scrollToEnd: () => void;
  // Whether the list is held at its end (jumped there, and not scrolled away since).
  pinnedToEnd: () => boolean;
}

export function useWindowedRows(keys: readonly (string | number)[], estimate: number, unread = 0): WindowedRows {
  const [box, setBox] = useState<HTMLElement | null>(null);
  const boxNow = useRef<HTMLElement | null>(null);
  const boxRef = useCallback((el: HTMLElement | null) => {
    boxNow.current = el;
    setBox(el);
  }, []);
  const measured = useRef(new Map<string | number, number>());
  const rendered = useRef(new Map<string | number, HTMLElement>());
  const [view, setView] = useState({ top: 0, height: 0 });
  const [, setMeasures] = useState(0);
  // Pinned to the end until the user scrolls away from it: rows measured after a jump to the end
  // change the scroll height, and the end must stay in view.
  const pinned = useRef(false);

  const heights = keys.map((key) => measured.current.get(key) ?? estimate);
  // The rows not read yet count as one block before the first row.
  const unreadHeight = unread * estimate;
  const all = unread > 0 ? windowOf([unreadHeight, ...heights], view.top, view.height) : windowOf(heights, view.top, view.height);
  const nearUnread = unread > 0 && all.start === 0 && all.end > 0;
  const range =
    unread > 0
      ? {
          start: Math.max(0, all.start - 1),
          end: Math.max(0, all.end - 1),
          padTop: all.padTop + (nearUnread ? unreadHeight : 0),
          padBottom: all.padBottom,
        }
      : all;
  const total = useRef(0);
  total.current = range.padTop + range.padBottom + heights.slice(range.start, range.end).reduce((a, b) => a + b, 0);
  // The first row in view and where it stood in the list, to hold it still when rows above it
  // change height (WebKit has no scroll anchoring of its own).
  const anchor = useRef<{ key: string | number; at: number } | null>(null);

  const refs = useRef(new Map<string | number, (el: HTMLElement | null) => void>());
  const rowRef = useCallback((key: string | number) => {
    let ref = refs.current.get(key);
    if (!ref) {
      ref = (el) => {
        if (el) rendered.current.set(key, el);
        else rendered.current.delete(key);
      };
      refs.current.set(key, ref);
    }
    return ref;
  }, []);

  useLayoutEffect(() => {
    let changed = false;
    for (const [key, el] of rendered.current) {
      const h = el.offsetHeight;
      // A row that is not laid out reports 0: it keeps the estimate.
      if (h > 0 && measured.current.get(key) !== h) {
        measured.current.set(key, h);
        changed = true;
      }
    }
    const box = boxNow.current;
    if (box && pinned.current) {
      box.scrollTop = box.scrollHeight;
      anchor.current = null;
    } else if (box) holdAnchor(box);
    if (changed) setMeasures((n) => n + 1);
  });

  // Keeps the row that was first in view where it was, then notes the one that is now.
  const holdAnchor = (box: HTMLElement) => {
    const boxTop = box.getBoundingClientRect().top;
    const at = (el: HTMLElement) => el.getBoundingClientRect().top - boxTop + box.scrollTop;
    const held = anchor.current && rendered.current.get(anchor.current.key);
    if (held && anchor.current) {
      const moved = at(held) - anchor.current.at;
      if (Math.abs(moved) >= 1) box.scrollTop += moved;
    }
    anchor.current = null;
    for (const [key, el] of rendered.current) {
      const rect = el.getBoundingClientRect();
      if (rect.height > 0 && rect.bottom > boxTop && (!anchor.current || at(el) < anchor.current.at)) anchor.current = { key, at: at(el) };
    }
  };

  useLayoutEffect(() => {
    if (!box) return;
    const read = () => {
      if (pinned.current && box.scrollHeight - box.scrollTop - box.clientHeight > 1) pinned.current = false;
      setView((v) => (v.top === box.scrollTop && v.height === box.clientHeight ? v : { top: box.scrollTop, height: box.clientHeight }));
    };
    read();
    box.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    observer?.observe(box);
    return () => {
      box.removeEventListener("scroll", read);
      observer?.disconnect();
    };
  }, [box]);

  const scrollToEnd = useCallback(() => {
    const el = boxNow.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    pinned.current = true;
    // The rows' own sum, for a box whose scroll height is not known yet.
    setView({ top: Math.max(el.scrollTop, total.current - el.clientHeight), height: el.clientHeight });
  }, []);

  const pinnedToEnd = useCallback(() => pinned.current, []);

  return { ...range, nearUnread, boxRef, rowRef, scrollToEnd, pinnedToEnd };
}
