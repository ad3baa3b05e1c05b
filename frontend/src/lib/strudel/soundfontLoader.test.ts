import { describe, expect, it } from "vitest";
import { parseFontText } from "./soundfontLoader";

const FONT = `console.log('load _tone_0000_JCLive_sf2_file');
var _tone_0000_JCLive_sf2_file={
	zones:[
		{
			midi:0
			,originalPitch:2700
			,keyRangeLow:0
			,keyRangeHigh:35
			,loopStart:-.5
			,loopEnd:0.25
			,coarseTune:0
			,fineTune:-11
			,sampleRate:22050
			,file:'SUQzBAAAAAAAI1RTU0U+/w=='
		}
	]
};
`;

describe("parseFontText", () => {
  it("reads a sound font's zones as data", () => {
    expect(parseFontText(FONT)).toEqual([
      {
        midi: 0,
        originalPitch: 2700,
        keyRangeLow: 0,
        keyRangeHigh: 35,
        loopStart: -0.5,
        loopEnd: 0.25,
        coarseTune: 0,
        fineTune: -11,
        sampleRate: 22050,
        file: "SUQzBAAAAAAAI1RTU0U+/w==",
      },
    ]);
  });

  it.each([
    ["code in place of data", "var x={zones:(globalThis.hacked = 1)};"],
    ["a call inside", "var x={zones:[alert(1)]};"],
    ["no literal at all", "alert(1)"],
    ["no zones", "var x={other:1};"],
  ])("refuses %s without running it", (_, text) => {
    expect(() => parseFontText(text)).toThrow();
    expect((globalThis as Record<string, unknown>).hacked).toBeUndefined();
  });
});
