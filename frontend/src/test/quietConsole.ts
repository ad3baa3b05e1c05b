import { vi } from "vitest";

// The stores log every step; a test shows only what it asserts.
export function quietConsole(): void {
  for (const method of ["log", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
}
