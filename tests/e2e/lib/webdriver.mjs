// A small W3C WebDriver client over fetch: just what the suites need.
const W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`WebDriver ${status}: ${value?.error ?? ""} ${value?.message ?? JSON.stringify(value)}`);
    this.value = value;
  }
}

export class WebDriver {
  constructor(base) {
    this.base = base.replace(/\/$/, "");
    this.sessionId = null;
  }

  async request(method, path, body, timeoutMs = 60000) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await res.text();
    let parsed;
    try {
      parsed = text ? JSON.parse(text) : {};
    } catch {
      throw new WebDriverError(res.status, { message: text });
    }
    if (!res.ok) throw new WebDriverError(res.status, parsed.value);
    return parsed.value;
  }

  async status() {
    return this.request("GET", "/status", undefined, 2000);
  }

  async newSession(capabilities) {
    const value = await this.request("POST", "/session", { capabilities: { alwaysMatch: capabilities } }, 90000);
    this.sessionId = value.sessionId;
    return value;
  }

  s(path) {
    if (!this.sessionId) throw new Error("no WebDriver session");
    return `/session/${this.sessionId}${path}`;
  }

  async deleteSession() {
    if (!this.sessionId) return;
    const id = this.sessionId;
    this.sessionId = null;
    await this.request("DELETE", `/session/${id}`, undefined, 15000);
  }

  async execute(script, args = []) {
    return this.request("POST", this.s("/execute/sync"), { script, args });
  }

  // The script gets its arguments and, last, the callback that ends it.
  async executeAsync(script, args = []) {
    return this.request("POST", this.s("/execute/async"), { script, args });
  }

  async setTimeouts(timeouts) {
    return this.request("POST", this.s("/timeouts"), timeouts);
  }

  async title() {
    return this.request("GET", this.s("/title"));
  }

  async url() {
    return this.request("GET", this.s("/url"));
  }

  async navigate(url) {
    return this.request("POST", this.s("/url"), { url });
  }

  // Resolves once the page has the new viewport size, so layout read afterwards is the new one.
  async setWindowSize(width, height, timeoutMs = 10000) {
    await this.request("POST", this.s("/window/rect"), { width, height });
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      if (await this.execute("return innerWidth === arguments[0] && innerHeight === arguments[1];", [width, height])) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`timed out waiting for a ${width}x${height} window`);
  }

  // Without compositing the engine takes a screenshot from the next frame it paints, and a page
  // at rest paints none: a point that changes between two transparent colours keeps frames coming
  // for as long as the screenshot waits, and is gone afterwards.
  async screenshot() {
    try {
      await this.execute(`
        if (window.__pelmorFrameNudge) return;
        const dot = document.createElement("div");
        dot.style.cssText = "position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none;";
        (document.body ?? document.documentElement).appendChild(dot);
        let odd = false;
        const timer = setInterval(() => {
          odd = !odd;
          dot.style.backgroundColor = odd ? "rgba(1, 1, 1, 0)" : "rgba(0, 0, 0, 0)";
        }, 30);
        window.__pelmorFrameNudge = () => { clearInterval(timer); dot.remove(); window.__pelmorFrameNudge = undefined; };`);
    } catch {
      // No page to nudge: the screenshot is asked for all the same.
    }
    try {
      return Buffer.from(await this.request("GET", this.s("/screenshot")), "base64");
    } finally {
      await this.execute("window.__pelmorFrameNudge?.();").catch(() => {});
    }
  }

  async findElement(css) {
    const value = await this.request("POST", this.s("/element"), { using: "css selector", value: css });
    return value[W3C_ELEMENT];
  }

  async click(elementId) {
    return this.request("POST", this.s(`/element/${elementId}/click`), {});
  }

  async elementText(elementId) {
    return this.request("GET", this.s(`/element/${elementId}/text`));
  }
}
