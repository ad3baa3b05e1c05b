import { afterEach, describe, expect, it, vi } from "vitest";
import { probeMicrophone } from "./App";

// The music screen pulls in the music engine, which does not load here.
vi.mock("@/pages/MusicView", () => ({ MusicView: () => null }));

afterEach(() => vi.restoreAllMocks());

function withMedia(getUserMedia: () => Promise<unknown>) {
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia } });
}

describe("probeMicrophone", () => {
  it("stops the granted stream at once", async () => {
    const stop = vi.fn();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    withMedia(async () => ({ getTracks: () => [{ stop }, { stop }] }));
    probeMicrophone();
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith("[App] Microphone permission granted"));
    expect(stop).toHaveBeenCalledTimes(2);
  });

  it("only warns when refused", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    withMedia(() => Promise.reject(new Error("NotAllowedError")));
    probeMicrophone();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[App] Microphone permission not granted:", expect.any(Error)));
  });
});
