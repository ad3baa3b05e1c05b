import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/test/fakeBridge";
import { writeText } from "./clipboard";
import { startRecording, stopRecording } from "./recorder";
import { platform } from "./os";
import { openUrl } from "./opener";
import { check, type DownloadEvent } from "./updater";
import { relaunch, exit } from "./process";

let bridge: FakeBridge | undefined;
afterEach(() => bridge?.uninstall());

describe("facility modules", () => {
  it("call the facilities' commands with their arguments", async () => {
    bridge = installFakeBridge({
      "plugin:clipboard|write_text": () => null,
      "plugin:recorder|start_recording": () => null,
      "plugin:recorder|stop_recording": () => "/data/temp/r.wav",
      "plugin:shell|open": () => null,
      "plugin:process|restart": () => null,
      "plugin:process|exit": () => null,
    });
    await writeText("hello");
    await startRecording();
    await expect(stopRecording()).resolves.toBe("/data/temp/r.wav");
    await openUrl("https://example.org/");
    await relaunch();
    await exit(3);
    expect(bridge.calls).toEqual([
      { cmd: "plugin:clipboard|write_text", args: { text: "hello" } },
      { cmd: "plugin:recorder|start_recording", args: {} },
      { cmd: "plugin:recorder|stop_recording", args: {} },
      { cmd: "plugin:shell|open", args: { path: "https://example.org/" } },
      { cmd: "plugin:process|restart", args: {} },
      { cmd: "plugin:process|exit", args: { code: 3 } },
    ]);
  });

  it("pass a refusal on as the shell's text", async () => {
    bridge = installFakeBridge({
      "plugin:clipboard|write_text": () => Promise.reject("no clipboard"),
    });
    await expect(writeText("x")).rejects.toBe("no clipboard");
  });

  it("read the platform synchronously and throw when the data is missing", () => {
    bridge = installFakeBridge({}, "linux");
    expect(platform()).toBe("linux");
    delete window.__PELMOR_INTERNALS__!.os;
    expect(() => platform()).toThrow();
  });
});

describe("updater", () => {
  it("resolves null when up to date", async () => {
    bridge = installFakeBridge({ "plugin:updater|check": () => null });
    await expect(check()).resolves.toBeNull();
  });

  it("hands the progress events of its own channel to the handler, then stops listening", async () => {
    bridge = installFakeBridge({
      "plugin:updater|check": () => ({ version: "1.2.0", currentVersion: "1.1.5" }),
    });
    const update = await check();
    expect(update?.version).toBe("1.2.0");
    let channel = "";
    bridge.on("plugin:updater|download_and_install", (args) => {
      channel = args.channel as string;
      bridge!.emit(channel, { event: "Started", data: { contentLength: 10 } });
      bridge!.emit(channel, { event: "Progress", data: { chunkLength: 10 } });
      bridge!.emit("updater://progress/other", { event: "Finished" });
      bridge!.emit(channel, { event: "Finished" });
      return null;
    });
    const events: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => events.push(e));
    expect(bridge.callsOf("plugin:updater|download_and_install")[0].version).toBe("1.2.0");
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
    expect(bridge.listenerCount(channel)).toBe(0);
  });

  it("stops listening when the installation fails", async () => {
    bridge = installFakeBridge({
      "plugin:updater|check": () => ({ version: "1.2.0", currentVersion: "1.1.5" }),
      "plugin:updater|download_and_install": () => Promise.reject("signature does not verify"),
    });
    const update = await check();
    await expect(update!.downloadAndInstall()).rejects.toBe("signature does not verify");
    const channel = bridge.callsOf("plugin:updater|download_and_install")[0].channel as string;
    expect(bridge.listenerCount(channel)).toBe(0);
  });
});
