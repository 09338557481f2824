'use strict';
// A small W3C WebDriver client for WebKitWebDriver driving the real zelto-desktop window: the
// session's commands the window tests need, and waiting helpers that poll instead of sleeping
// a fixed time.

const kElement = 'element-6066-11e4-a52e-4f735466cecf';
const kPollMs = 100;
// Generous: the sanitizer build under a loaded CI machine is slow to start and to sign in.
const kWaitMs = 90_000;

class WebDriverError extends Error {}

const kRedrawSoon = `
  const dot = document.createElement('div');
  dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
  document.documentElement.append(dot);
  let n = 0;
  const timer = setInterval(() => {
    dot.style.background = n++ % 2 ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)';
    if (n > 40) {
      clearInterval(timer);
      dot.remove();
    }
  }, 50);
  return true;`;

async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  if (!res.ok) throw new WebDriverError(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
  return answer.value;
}

class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  call(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `script` (a function body) in the page with `args`; gives its return value. */
  run(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  async find(selector) {
    const found = await this.call('POST', '/elements', { using: 'css selector', value: selector });
    return found.map((e) => e[kElement]);
  }

  /** Waits until `script` returns a true value (polling), and gives that value. */
  async until(what, script, { timeoutMs = kWaitMs, args = [] } = {}) {
    const end = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await this.run(script, ...args);
        if (last) return last;
      } catch (e) {
        last = e.message;
      }
      if (Date.now() > end) throw new WebDriverError(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
      await new Promise((r) => setTimeout(r, kPollMs));
    }
  }

  /** Waits for a visible element holding `text` (inside `selector`, default any). */
  waitForText(text, selector = 'body') {
    return this.until(
      `"${text}"`,
      'return [...document.querySelectorAll(arguments[1])].some((e) => e.getClientRects().length > 0 && e.innerText.includes(arguments[0]));',
      { args: [text, selector] },
    );
  }

  waitFor(selector) {
    return this.until(`${selector}`, 'return document.querySelector(arguments[0]) !== null;', { args: [selector] });
  }

  /**
   * The first shown, enabled element matching `selector` whose text starts with `text` (when
   * given), once there is one.
   */
  async element(selector, text) {
    const position = await this.until(
      `${selector} "${text ?? ''}"`,
      `const all = [...document.querySelectorAll(arguments[0])];
       const at = all.findIndex((e) => !e.disabled && e.getClientRects().length > 0 &&
         (arguments[1] === null || e.innerText.trim().startsWith(arguments[1])));
       return at + 1;`,
      { args: [selector, text ?? null] },
    );
    const ids = await this.find(selector);
    const id = ids[position - 1];
    if (!id) throw new WebDriverError(`no ${selector} "${text}"`);
    return id;
  }

  async click(selector, text) {
    const id = await this.element(selector, text);
    await this.call('POST', `/element/${id}/click`, {});
  }

  async type(selector, value) {
    const id = await this.element(selector);
    await this.call('POST', `/element/${id}/clear`, {});
    await this.call('POST', `/element/${id}/value`, { text: value });
  }

  /** Presses keys on the page (a text of characters). */
  async keys(text) {
    const actions = [...text].flatMap((c) => [
      { type: 'keyDown', value: c },
      { type: 'keyUp', value: c },
    ]);
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.call('DELETE', '/actions');
  }

  /** The window's picture as PNG bytes. */
  async screenshot() {
    // The window draws without compositing, where WebKit takes the picture at the page's next
    // drawing: a still page is made to draw a nearly clear pixel in its corner for a moment.
    await this.run(kRedrawSoon).catch(() => undefined);
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }

  async close() {
    await request(this.base, 'DELETE', `/session/${this.id}`);
  }
}

/** Starts a session whose browser is `binary`, started with `args`. */
async function newSession(base, binary, args = []) {
  const value = await request(base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  });
  return new Session(base, value.sessionId);
}

module.exports = { newSession, Session, WebDriverError };
