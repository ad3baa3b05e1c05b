import { useCallback, useEffect, useRef, useState } from "react";

// A flag that raises on demand and lowers itself after `ms`; the hook owns the timer, so a
// raise restarts it and an unmount clears it.
export function useTimedFlag(ms: number): [boolean, () => void] {
  const [flag, setFlag] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const raise = useCallback(() => {
    clearTimeout(timer.current);
    setFlag(true);
    timer.current = setTimeout(() => {
      timer.current = undefined;
      setFlag(false);
    }, ms);
  }, [ms]);
  return [flag, raise];
}
