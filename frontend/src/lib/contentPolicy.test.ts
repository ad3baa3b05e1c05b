import { describe, expect, it } from "vitest";
import { contentPolicy, policyHostsFrom } from "./contentPolicy";

const directive = (policy: string, name: string) =>
  policy
    .split("; ")
    .find((d) => d.startsWith(`${name} `))
    ?.split(" ")
    .slice(1);

describe("contentPolicy", () => {
  it("lets connections reach only the own origin, the composition server and the sound hosts", () => {
    const policy = contentPolicy(
      policyHostsFrom({ VITE_API_URL: "http://10.0.0.5:4000/base/", VITE_SAMPLE_BASE_URL: "https://samples.example/packs" }),
    );
    expect(directive(policy, "connect-src")).toEqual([
      "'self'",
      "data:",
      "blob:",
      "http://10.0.0.5:4000",
      "https://samples.example",
      "https://felixroos.github.io",
    ]);
    expect(directive(policy, "script-src")).toEqual(["'self'", "'unsafe-eval'", "data:"]);
    for (const none of ["frame-src", "object-src", "base-uri", "form-action"]) expect(directive(policy, none)).toEqual(["'none'"]);
    expect(directive(policy, "img-src")).toEqual(["'self'", "data:", "blob:"]);
    expect(directive(policy, "font-src")).toEqual(["'self'", "data:"]);
  });

  it("adds the default sample host's file host only with that host, or the hosts it is told", () => {
    expect(directive(contentPolicy(), "media-src")).toContain("https://raw.githubusercontent.com");
    const own = contentPolicy(policyHostsFrom({ VITE_SAMPLE_BASE_URL: "http://127.0.0.1:3002" }));
    expect(directive(own, "media-src")).not.toContain("https://raw.githubusercontent.com");
    const told = contentPolicy(
      policyHostsFrom({ VITE_SAMPLE_BASE_URL: "http://127.0.0.1:3002", VITE_SAMPLE_FILE_HOSTS: " https://a.example/x  https://b.example " }),
    );
    expect(directive(told, "connect-src")).toEqual(expect.arrayContaining(["https://a.example", "https://b.example"]));
  });

  it.each([
    ["VITE_API_URL", "not an address", "VITE_API_URL is not an address: not an address"],
    ["VITE_SAMPLE_BASE_URL", "ftp://samples.example", "VITE_SAMPLE_BASE_URL must be an http: or https: address: ftp://samples.example"],
    ["VITE_SAMPLE_FILE_HOSTS", "javascript:x", "VITE_SAMPLE_FILE_HOSTS must be an http: or https: address: javascript:x"],
  ])("refuses a %s that is no web address", (name, value, message) => {
    expect(() => contentPolicy(policyHostsFrom({ [name]: value }))).toThrow(message);
  });
});
