// The panel page in a real Chromium, served by the real preview host: every control sends its
// command and the running snow follows; the answered state re-renders the page; the page's
// edge cases; slider pacing; and the page keeps to itself (no requests, no console errors).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  browserCpuSeconds, ensureLogDir, openPanel, openWithStandInHost, pageFile, postState, sentCount, sentSince,
  startBrowser, startPreview, stateDocument, todayLocal,
} from "./harness.mjs";

const CSP = "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; font-src data:; img-src data:;";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

const text = (frame, sel) => frame.$eval(sel, (e) => e.textContent);
const hasClass = (frame, sel, cls) => frame.$eval(sel, (e, c) => e.classList.contains(c), cls);
const visible = (frame, sel) => frame.$eval(sel, (e) => !e.classList.contains("hidden") && e.offsetParent !== null);

// Sends through the page's own transport, as a control would.
const pageSend = (frame, cmd) => frame.evaluate((c) => send(c), cmd);
// Resolves once the page has rendered a state document that passes `test`.
const waitState = (frame, test, arg) => frame.waitForFunction(test, arg, { timeout: 5000 });

// Drags a slider's knob to `toFraction` of its track in `steps` moves, `pause` ms apart.
async function drag(page, frame, key, toFraction, { steps = 12, pause = 8, during } = {}) {
  const track = await frame.$(`.slider[data-key="${key}"] .track`);
  const knob = await frame.$(`.slider[data-key="${key}"] .knob`);
  const t = await track.boundingBox();
  const k = await knob.boundingBox();
  const x0 = k.x + k.width / 2, y = k.y + k.height / 2;
  const x1 = t.x + 13 + toFraction * (t.width - 26);
  await page.mouse.move(x0, y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(x0 + ((x1 - x0) * i) / steps, y);
    if (pause) await new Promise((r) => setTimeout(r, pause));
  }
  if (during) await during();
  await page.mouse.up();
}

describe("controls drive the running snow", () => {
  let preview, panel;
  before(async () => {
    preview = await startPreview();
    panel = await openPanel(browser.context, preview);
  });
  after(async () => { await preview.stop(); });

  test("the page says ready first and reports its size", async () => {
    const posted = panel.requests.filter((r) => r.url().endsWith("/message")).map((r) => JSON.parse(r.postData()));
    assert.deepEqual(posted[0], { cmd: "ready" });
    const size = posted.find((c) => c.cmd === "size");
    assert.ok(size && size.h > 600 && size.h < 1200, JSON.stringify(posted));
    assert.equal(await text(panel.frame, "#subtitle"), "It's snowing on your PC");
    assert.equal(await panel.frame.$eval("meta[http-equiv]", (e) => e.content), CSP);
  });

  const controls = [
    ["#snow-btn", { cmd: "set", key: "snowing", value: false }, (w) => !w.config.snowing,
      () => document.getElementById("subtitle").textContent === "The sky is resting" &&
        document.getElementById("snow-btn").textContent === "Let it snow"],
    ['.tile[data-key="windowSnow"]', { cmd: "set", key: "windowSnow", value: false }, (w) => !w.config.windowSnow,
      () => document.querySelector('.tile[data-key="windowSnow"] .t-state').textContent === "OFF"],
    ['.tile[data-key="dockSnow"]', { cmd: "set", key: "dockSnow", value: false }, (w) => !w.config.dockSnow,
      () => !document.querySelector('.tile[data-key="dockSnow"]').classList.contains("on")],
    ['.tile[data-key="plow"]', { cmd: "set", key: "plow", value: false }, (w) => !w.config.plow,
      () => !document.querySelector('.tile[data-key="plow"]').classList.contains("on")],
    ['.tile[data-key="snowballs"]', { cmd: "set", key: "snowballs", value: false }, (w) => !w.config.snowballs,
      () => !document.querySelector('.tile[data-key="snowballs"]').classList.contains("on")],
    ["#garland-switch", { cmd: "set", key: "garlands", value: false }, (w) => !w.config.garlands,
      () => document.querySelector('.slider[data-key="twinkle"]').classList.contains("dim") &&
        document.getElementById("garland").classList.contains("garland-off")],
    ['.style-chip[data-style="warm"]', { cmd: "set", key: "garlandStyle", value: "warm" },
      (w) => w.config.garlandStyle === "warm" && w.config.garlands,
      () => document.querySelector('.style-chip[data-style="warm"]').classList.contains("sel") &&
        !document.querySelector('.slider[data-key="twinkle"]').classList.contains("dim")],
    ['.chip[data-key="batterySaver"]', { cmd: "set", key: "batterySaver", value: true }, (w) => w.config.batterySaver,
      () => document.querySelector('.chip[data-key="batterySaver"]').classList.contains("on")],
    ['.chip[data-key="snowOverFullscreen"]', { cmd: "set", key: "snowOverFullscreen", value: true },
      (w) => w.config.snowOverFullscreen,
      () => document.querySelector('.chip[data-key="snowOverFullscreen"]').classList.contains("on")],
    ['.chip[data-key="startWithWindows"]', { cmd: "set", key: "startWithWindows", value: true }, null, null],
    ['.action[data-action="snowman"]', { cmd: "action", name: "snowman" },
      (w) => w.balls === 3 && w.snowmenBuilt === 1 && w.config.snowballs && w.config.dockSnow,
      () => document.getElementById("stat-snowmen").textContent === "1" &&
        document.querySelector('.tile[data-key="snowballs"]').classList.contains("on")],
    ['.action[data-action="plow"]', { cmd: "action", name: "plow" }, (w) => w.plowRunning, null],
    ['.action[data-action="burst"]', { cmd: "action", name: "burst" }, (w) => w.bursting && w.config.snowing,
      () => document.getElementById("subtitle").textContent === "It's snowing on your PC"],
    ['.action[data-action="shake"]', { cmd: "action", name: "shake" }, null, null],
  ];
  for (const [selector, command, world, rendered] of controls) {
    test(`${selector} sends ${JSON.stringify(command)}`, async () => {
      const n = await sentCount(panel.frame);
      await panel.frame.click(selector);
      await waitState(panel.frame, (m) => window.__sent.length > m, n);
      assert.deepEqual(await sentSince(panel.frame, n), [command]);
      if (world) await preview.waitWorld(world, JSON.stringify(command));
      if (rendered) await waitState(panel.frame, rendered);
    });
  }

  const drags = [
    ["snowfall", 0.8, 0, 1],
    ["flakeSize", 0.25, 0.5, 1.6],
    ["wind", 0.9, -1, 1],
    ["driftDepth", 1.0, 0.4, 1.6],
    ["twinkle", 0.1, 0.2, 2.5],
  ];
  for (const [key, fraction, min, max] of drags) {
    test(`dragging ${key} sets it and the world takes the final value`, async () => {
      const n = await sentCount(panel.frame);
      await drag(panel.page, panel.frame, key, fraction);
      const sent = await sentSince(panel.frame, n);
      assert.ok(sent.length >= 2 && sent.every((c) => c.cmd === "set" && c.key === key), JSON.stringify(sent));
      const final = sent.at(-1).value;
      assert.ok(Math.abs(final - (min + fraction * (max - min))) < 0.02 * (max - min), `${final}`);
      await preview.waitWorld((w) => Math.abs(w.config[key] - final) < 1e-9, `${key} = ${final}`);
    });
  }

  test("the wind slider snaps to still near its middle", async () => {
    const n = await sentCount(panel.frame);
    await drag(panel.page, panel.frame, "wind", 0.52);
    const sent = await sentSince(panel.frame, n);
    assert.equal(sent.at(-1).value, 0);
    await waitState(panel.frame, () => document.querySelector('.slider[data-key="wind"] .s-pill').textContent === "Still");
  });

  test("the page made no request of its own and logged no errors", async () => {
    const own = panel.requests.filter((r) => r.frame() === panel.frame);
    assert.deepEqual(own.map((r) => new URL(r.url()).pathname), [preview.scope + "panel"]);
    assert.deepEqual(panel.problems, []);
    // The policy holds: a request from the page is refused.
    const outcome = await panel.frame.evaluate(() => fetch("/world").then(() => "sent", () => "refused"));
    assert.equal(outcome, "refused");
  });

  test("Quit ends the program", async () => {
    await panel.frame.click("#quit");
    const result = await preview.exited;
    assert.equal(result.code, 0, preview.output());
    const posted = panel.requests.filter((r) => r.url().endsWith("/message")).map((r) => r.postData());
    assert.equal(posted.at(-1), '{"cmd":"quit"}');
  });
});

describe("the plow and a shake act on the snow", () => {
  let preview, panel;
  before(async () => {
    preview = await startPreview();
    panel = await openPanel(browser.context, preview);
  });
  after(async () => { await preview.stop(); });

  const mean = (values) => values.reduce((a, b) => a + b, 0) / Math.max(values.length, 1);
  const capSnow = (w) => w.capSnow.reduce((a, c) => a + c.snow, 0);
  // The taskbar dock the plow drives on: the one under its blade.
  const dockAt = (w, x) => w.docks.find((d) => d.left <= x && x <= d.left + d.width);
  // The dock's columns (3 units wide) between two places.
  const band = (dock, a, b) => {
    const col = (x) => Math.min(Math.max(Math.floor((x - dock.left) / 3), 0), dock.heights.length - 1);
    return dock.heights.slice(col(Math.min(a, b)), col(Math.max(a, b)) + 1);
  };
  const press = async (name) => {
    const n = await sentCount(panel.frame);
    await panel.frame.click(`.action[data-action="${name}"]`);
    await waitState(panel.frame, (m) => window.__sent.length > m, n);
    assert.deepEqual(await sentSince(panel.frame, n), [{ cmd: "action", name }]);
  };

  test("the plow clears a band of the taskbar's snow and counts its trip", async () => {
    // A burst of snow first, then a quiet spell, so the band's snow is the plow's doing.
    await press("burst");
    const snowy = await preview.waitWorld(
      (w) => !w.bursting && w.docks.some((d) => mean(d.heights) > 2), "deep snow on the taskbar", 40000);
    await press("plow");
    const start = await preview.waitWorld((w) => w.plowRunning && w.plowX !== null, "the plow on its way");
    const driving = await preview.waitWorld(
      (w) => w.plowRunning && Math.abs(w.plowX - start.plowX) > 240, "the plow driving", 15000);
    const dock = dockAt(driving, start.plowX);
    const before = band(dockAt(snowy, start.plowX), start.plowX, driving.plowX);
    const after = band(dock, start.plowX, driving.plowX);
    // A scraped column keeps at most a little residue, and the odd flake lands on it since.
    const bare = after.filter((h) => h < 0.2 * mean(before)).length / after.length;
    assert.ok(mean(before) > 2, `the band held snow before: ${mean(before)}`);
    assert.ok(mean(after) < 0.1 * mean(before) && bare > 0.9,
      `cleared behind the plow: mean ${mean(after)} (was ${mean(before)}), bare ${bare}`);
    const done = await preview.waitWorld((w) => !w.plowRunning, "the trip's end", 60000);
    assert.equal(done.plowTrips, snowy.plowTrips + 1);
  });

  test("a shake throws the snow off the window tops", async () => {
    const before = await preview.waitWorld((w) => capSnow(w) > 1000, "snow on the window tops", 30000);
    await press("shake");
    const shaken = await preview.waitWorld((w) => w.thrown > 0, "the shaken snow in the air", 3000);
    assert.ok(capSnow(shaken) < 0.2 * capSnow(before), `${capSnow(shaken)} of ${capSnow(before)} left on the caps`);
  });
});

describe("edge cases answered by the program", () => {
  let preview, panel;
  before(async () => {
    preview = await startPreview();
    panel = await openPanel(browser.context, preview);
  });
  after(async () => { await preview.stop(); });

  test('"ICY" is taken as icy, switches garlands on and draws the icy palette; another name snaps back', async () => {
    await pageSend(panel.frame, { cmd: "set", key: "garlands", value: false });
    await pageSend(panel.frame, { cmd: "set", key: "garlandStyle", value: "ICY" });
    await preview.waitWorld((w) => w.config.garlandStyle === "icy" && w.config.garlands, "icy garlands");
    await waitState(panel.frame, () => document.querySelector(".style-chip.sel").dataset.style === "icy" &&
      !document.getElementById("garland").classList.contains("garland-off"));
    const icy = ["rgb(140,217,255)", "rgb(217,245,255)", "rgb(102,173,255)", "rgb(179,204,255)"];
    const fills = await panel.frame.$$eval("#garland ellipse", (es) => es.map((e) => e.getAttribute("fill")));
    assert.ok(fills.length > 30 && fills.every((f) => icy.includes(f)), fills.join(" "));
    await pageSend(panel.frame, { cmd: "set", key: "garlandStyle", value: "icicle" });
    await pageSend(panel.frame, { cmd: "set", key: "garlandStyle", value: "candy!" });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await preview.world()).config.garlandStyle, "icy");
    assert.equal(await panel.frame.$eval(".style-chip.sel", (e) => e.dataset.style), "icy");
  });

  test("snowfall 7 gives 1, true changes nothing; musicVolume -0.5 gives 0", async () => {
    await pageSend(panel.frame, { cmd: "set", key: "snowfall", value: 7 });
    await preview.waitWorld((w) => w.config.snowfall === 1, "snowfall 1");
    await waitState(panel.frame, () => current.settings.snowfall === 1 &&
      document.querySelector('.slider[data-key="snowfall"] .s-pill').textContent === "Blizzard");
    await pageSend(panel.frame, { cmd: "set", key: "snowfall", value: true });
    await pageSend(panel.frame, { cmd: "set", key: "musicVolume", value: -0.5 });
    await waitState(panel.frame, () => current.settings.musicVolume === 0);
    assert.equal((await preview.world()).config.snowfall, 1);
    assert.equal((await preview.world()).config.musicVolume, 0);
  });

  test("without tracks the radio says so and offers no credits", async () => {
    assert.equal(await visible(panel.frame, "#no-music"), true);
    assert.equal(await text(panel.frame, "#no-music"), "No music bundled");
    assert.equal(await visible(panel.frame, "#credits-btn"), false);
  });

  test("Escape closes the update sheet, then the credits, then the panel", async () => {
    const state = await panel.frame.evaluate(() => current);
    state.update = { ...state.update, available: true, version: "1.0.1", buildNew: 3, notes: "Fixes." };
    state.showUpdate = true;
    state.music = { available: true, playing: false, title: "A", artist: "B",
      tracks: [{ title: "A", artist: "B", license: null, licenseUrl: null, sourceUrl: null, attribution: null }] };
    await postState(panel.page, state);
    await waitState(panel.frame, () => !document.getElementById("update-sheet").classList.contains("hidden"));
    await panel.frame.click("#update-sheet .box h2", { force: true });
    await panel.frame.evaluate(() => document.getElementById("credits-sheet").classList.remove("hidden"));
    const n = await sentCount(panel.frame);
    await panel.page.keyboard.press("Escape");
    assert.equal(await hasClass(panel.frame, "#update-sheet", "hidden"), true);
    assert.equal(await hasClass(panel.frame, "#credits-sheet", "hidden"), false);
    await panel.page.keyboard.press("Escape");
    assert.equal(await hasClass(panel.frame, "#credits-sheet", "hidden"), true);
    assert.deepEqual(await sentSince(panel.frame, n), []);
    await panel.page.keyboard.press("Escape");
    // The program closed its panel: the bridge tells the browser so, and the frame goes.
    await panel.page.waitForSelector("#closed:not([hidden])", { timeout: 10000 });
    const posted = panel.requests.filter((r) => r.url().endsWith("/message")).map((r) => r.postData());
    assert.equal(posted.at(-1), '{"cmd":"close"}');
    assert.equal(panel.problems.length, 0, panel.problems.join("\n"));
  });
});

describe("statistics from the stored file", () => {
  const cases = [
    ["2001-02-03", 999, "0", "another day's landed flakes are not today's"],
    [todayLocal(), 18217, "18 217", "today's count with spaced digit groups"],
  ];
  for (const [day, landed, shown, what] of cases) {
    test(what, async () => {
      const preview = await startPreview({
        files: {
          "stats.json": JSON.stringify({ day, landedToday: landed, snowmen: 4, plowTrips: 1234 }),
          "settings.json": JSON.stringify({ snowing: false }),
        },
      });
      try {
        const panel = await openPanel(browser.context, preview);
        assert.equal(await text(panel.frame, "#stat-landedToday"), shown);
        assert.equal(await text(panel.frame, "#stat-snowmen"), "4");
        assert.equal(await text(panel.frame, "#stat-plowTrips"), "1 234");
        await panel.page.close();
      } finally {
        await preview.stop();
      }
    });
  }
});

describe("the page alone with a stand-in host", () => {
  let preview, panel;
  const shot = async (name) => {
    await panel.page.waitForTimeout(200);
    await panel.page.$("#panel").then((e) => e.screenshot({ path: path.join(ensureLogDir(), `panel-${name}.png`) }));
  };
  before(async () => {
    preview = await startPreview();
    panel = await openWithStandInHost(browser.context, preview);
  });
  after(async () => { await preview.stop(); });

  test("sample state outside any host", async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 660, height: 860 });
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await preview.authorise(browser.context);
    await page.goto(preview.panelUrl);
    await page.waitForFunction(() => current && current.stats.landedToday === 18217);
    assert.equal(await page.$eval("#stat-landedToday", (e) => e.textContent), "18 217");
    assert.equal(await page.$eval("#track-title", (e) => e.textContent), "Deck the Halls");
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(ensureLogDir(), "panel-sample.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a drag sends at most one set per 40 ms plus the final value; echoes do not move the knob", async () => {
    await panel.deliver({ ...stateDocument(), settings: { ...stateDocument().settings, snowfall: 0.2 } });
    const knobLeft = () => panel.frame.$eval('.slider[data-key="snowfall"] .knob', (e) => e.style.left);
    const skyAmount = () => panel.frame.evaluate(() => sky.amount);
    const start = await sentCount(panel.frame);
    let heldAt;
    await drag(panel.page, panel.frame, "snowfall", 0.9, {
      steps: 40, pause: 6,
      during: async () => {
        heldAt = await knobLeft();
        assert.ok(Math.abs((await skyAmount()) - 0.9) < 0.02, "the sky follows the drag at once");
        // An echo of an older value arrives while the knob is held.
        await panel.deliver({ ...stateDocument(), settings: { ...stateDocument().settings, snowfall: 0.35 } });
        assert.equal(await panel.frame.evaluate(() => current.settings.snowfall), 0.35);
        assert.equal(await knobLeft(), heldAt, "the held knob stays put");
        assert.ok(Math.abs((await skyAmount()) - 0.9) < 0.02, "the sky stays with the hand");
      },
    });
    const sent = await panel.frame.evaluate((n) => window.__sent.slice(n), start);
    const sets = sent.filter((x) => x.cmd.cmd === "set" && x.cmd.key === "snowfall");
    assert.equal(sets.length, sent.length, JSON.stringify(sent));
    const during = sets.slice(0, -1);
    for (let i = 1; i < during.length; i++) {
      assert.ok(during[i].at - during[i - 1].at >= 40, `sets ${i - 1} and ${i} are ${during[i].at - during[i - 1].at} ms apart`);
    }
    const span = sets.at(-1).at - sets[0].at;
    assert.ok(during.length <= Math.floor(span / 40) + 1, `${during.length} sets in ${span} ms`);
    assert.ok(during.length >= 3, `a drag of ${span} ms sent only ${during.length}`);
    const final = sets.at(-1).cmd.value;
    assert.ok(Math.abs(final - 0.9) < 0.02, `${final}`);
    // Released, the knob follows the documents again.
    await panel.deliver({ ...stateDocument(), settings: { ...stateDocument().settings, snowfall: 0.35 } });
    assert.notEqual(await knobLeft(), heldAt);
  });

  test("garland, statistics, saver note and footer follow the document", async () => {
    const doc = stateDocument();
    await panel.deliver(doc);
    assert.equal(await panel.frame.$eval(".style-chip.sel", (e) => e.dataset.style), "candy");
    assert.equal(await text(panel.frame, "#stat-landedToday"), "1 234 567");
    assert.equal(await visible(panel.frame, "#saver"), false);
    // The bulbs pulse between 25 % and full opacity, each on its own phase; off, they rest at 20 %.
    await panel.page.waitForTimeout(200);
    const pulse = await panel.frame.$$eval("#garland .bulb", (es) => es.map((e) => Number(getComputedStyle(e).opacity)));
    assert.ok(pulse.length === 37 && pulse.every((o) => o >= 0.25 && o <= 1), pulse.join(" "));
    assert.ok(new Set(pulse.map((o) => o.toFixed(2))).size > 10, pulse.join(" "));
    await panel.deliver({ ...doc, settings: { ...doc.settings, garlands: false } });
    await panel.page.waitForTimeout(200);
    const resting = await panel.frame.$$eval("#garland .bulb", (es) => es.map((e) => Number(getComputedStyle(e).opacity)));
    assert.ok(resting.every((o) => Math.abs(o - 0.2) < 0.001), resting.join(" "));
    assert.equal(await hasClass(panel.frame, '.slider[data-key="twinkle"]', "dim"), true);
    await panel.deliver(doc);
    const notes = [
      [{ onBattery: true }, {}, "Running on battery — glimmet is saving power (20 fps, lighter snowfall)."],
      [{ energySaver: true }, {}, "Windows Energy Saver is on — glimmet is saving power too (20 fps, lighter snowfall)."],
      [{ taskbarDrift: false }, {}, "Your taskbar isn't at the bottom (or hides itself), so the drift sits on the bottom of the screen."],
      [{ onBattery: true, taskbarDrift: false }, { batterySaver: true }, "Your taskbar isn't at the bottom (or hides itself), so the drift sits on the bottom of the screen."],
      [{ onBattery: true }, { batterySaver: true }, null],
    ];
    for (const [app, settings, want] of notes) {
      await panel.deliver({ ...doc, app: { ...doc.app, ...app }, settings: { ...doc.settings, ...settings } });
      assert.equal(await visible(panel.frame, "#saver"), want !== null, JSON.stringify(app));
      if (want) assert.equal(await text(panel.frame, "#saver-text"), want);
    }
    await panel.deliver({ ...doc, app: { ...doc.app, startWithWindows: true } });
    assert.equal(await hasClass(panel.frame, '.chip[data-key="startWithWindows"]', "on"), true);
    // Anything but a state document is ignored.
    await panel.deliver({ type: "other", settings: {} });
    await panel.deliver("not json");
    assert.equal(await panel.frame.evaluate(() => current.type), "state");
  });

  test("snowing with music, the update pill, the update sheet and the credits sheet", async () => {
    const state = stateDocument();
    state.music = {
      available: true, playing: true, title: "Jingle <b>Bells</b> & \"Co\"", artist: "O'Brien Ensemble",
      tracks: [
        { title: "Jingle <b>Bells</b> & \"Co\"", artist: "O'Brien Ensemble", license: "CC BY 4.0",
          licenseUrl: "https://creativecommons.org/licenses/by/4.0/", sourceUrl: "https://example.org/jingle",
          attribution: "<img src=x onerror=alert(1)> by O'Brien" },
        { title: "Silent Night", artist: "Glimmet Choir", license: null, licenseUrl: null, sourceUrl: null, attribution: null },
      ],
    };
    state.update = { ...state.update, available: true, version: "1.0.0", buildNew: 3, critical: true,
      notes: "Snow falls more softly.\nThe plow honks.", state: "downloading", progress: 0.42 };
    await panel.deliver(state);
    assert.equal(await text(panel.frame, "#pill"), "Update to v1.0.0 (build 3) ✨");
    assert.equal(await hasClass(panel.frame, "#eq", "playing"), true);
    assert.equal(await text(panel.frame, "#track-title"), "Jingle <b>Bells</b> & \"Co\"");
    assert.equal(await visible(panel.frame, "#credits-btn"), true);
    assert.equal(await visible(panel.frame, "#update-sheet"), false);
    await shot("music");

    await panel.frame.click("#pill");
    assert.equal(await text(panel.frame, "#up-title"), "glimmet 1.0.0 — important update");
    assert.equal(await text(panel.frame, "#up-install"), "Downloading… 42%");
    assert.equal(await panel.frame.$eval("#up-install", (e) => e.disabled), true);
    assert.equal(await panel.frame.$eval("#up-fill", (e) => e.style.width), "42%");
    assert.match(await text(panel.frame, "#up-sub"), /^You have 1\.0\.0 \(build 2\)\. /);
    assert.equal(await text(panel.frame, "#up-notes"), "Snow falls more softly.\nThe plow honks.");
    await shot("update");
    await panel.frame.click("#up-later");
    assert.equal(await visible(panel.frame, "#update-sheet"), false);

    await panel.frame.click("#credits-btn");
    const list = await panel.frame.$("#credits-list");
    assert.equal(await list.$$eval("b, img", (e) => e.length), 0, "track texts are escaped");
    assert.match(await list.evaluate((e) => e.textContent), /Jingle <b>Bells<\/b> & "Co"/);
    assert.equal(await list.$$eval(".credit", (e) => e.length), 2);
    const n = await sentCount(panel.frame);
    await panel.frame.click('#credits-list button:text("License")');
    await panel.frame.click('#credits-list button:text("Source")');
    assert.deepEqual(await sentSince(panel.frame, n), [
      { cmd: "open", url: "https://creativecommons.org/licenses/by/4.0/" },
      { cmd: "open", url: "https://example.org/jingle" },
    ]);
    await shot("credits");
    // Escape closes the credits first; the next one asks the host to close.
    await panel.page.keyboard.press("Escape");
    assert.equal(await visible(panel.frame, "#credits-sheet"), false);
    assert.deepEqual(await sentSince(panel.frame, n + 2), []);

    // A newer version is labelled by its version alone; an install in progress says so; a
    // document with showUpdate opens the sheet.
    state.update = { ...state.update, version: "1.0.1", critical: false, state: "installing", progress: 1 };
    state.showUpdate = true;
    await panel.deliver(state);
    assert.equal(await text(panel.frame, "#pill"), "Update to v1.0.1 ✨");
    assert.equal(await visible(panel.frame, "#update-sheet"), true);
    assert.equal(await text(panel.frame, "#up-install"), "Restarting…");
    state.update = { ...state.update, state: "error", error: "The download failed." };
    state.showUpdate = false;
    await panel.deliver(state);
    assert.equal(await text(panel.frame, "#up-error"), "The download failed.");
    assert.equal(await text(panel.frame, "#up-install"), "Install & restart");
    const m = await sentCount(panel.frame);
    await panel.frame.click("#up-install");
    assert.deepEqual(await sentSince(panel.frame, m), [{ cmd: "update_install" }]);
    await panel.page.keyboard.press("Escape");
    assert.equal(await visible(panel.frame, "#update-sheet"), false);
    assert.deepEqual(await sentSince(panel.frame, m + 1), []);
  });

  test("the player's buttons and the volume send their commands", async () => {
    const n = await sentCount(panel.frame);
    for (const sel of ["#prev", "#toggle", "#next", "#shuffle"]) await panel.frame.click(sel);
    assert.deepEqual(await sentSince(panel.frame, n), [
      { cmd: "music", op: "prev" }, { cmd: "music", op: "toggle" }, { cmd: "music", op: "next" },
      { cmd: "set", key: "shuffle", value: false },
    ]);
    const m = await sentCount(panel.frame);
    await drag(panel.page, panel.frame, "musicVolume", 0.25);
    const vol = await sentSince(panel.frame, m);
    assert.ok(vol.length >= 2 && vol.every((c) => c.cmd === "set" && c.key === "musicVolume"), JSON.stringify(vol));
    assert.ok(Math.abs(vol.at(-1).value - 0.25) < 0.02);
    assert.deepEqual(panel.problems, []);
  });
});

describe("measurements", () => {
  let preview;
  before(async () => { preview = await startPreview(); });
  after(async () => { await preview.stop(); });

  test("page size, time to ready, idle sky", async () => {
    const bytes = fs.statSync(pageFile).size;
    const page = await browser.context.newPage();
    let readyAt = null;
    page.on("request", (r) => {
      if (readyAt === null && r.url().endsWith("/message") && r.postData() === '{"cmd":"ready"}') readyAt = Date.now();
    });
    await page.goto(preview.newLink());
    const origin = await page.evaluate(() => performance.timeOrigin);
    for (let i = 0; i < 500 && readyAt === null; i++) await page.waitForTimeout(20);
    const toReady = readyAt - origin;
    const frame = page.frames().find((f) => f.url().endsWith("/panel"));
    await frame.waitForFunction(() => current !== null);
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    await page.waitForTimeout(1000);
    const f0 = await frame.evaluate(() => sky.frames);
    const m0 = await metric();
    const c0 = browserCpuSeconds(browser.profile);
    const seconds = 10;
    await page.waitForTimeout(seconds * 1000);
    const f1 = await frame.evaluate(() => sky.frames);
    const m1 = await metric();
    const c1 = browserCpuSeconds(browser.profile);
    const fps = (f1 - f0) / (m1.Timestamp - m0.Timestamp);
    const busy = (m1.TaskDuration - m0.TaskDuration) / (m1.Timestamp - m0.Timestamp);
    const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
    const report = [
      `panel page: ${bytes} bytes (${pageFile})`,
      `navigation to "ready": ${toReady.toFixed(0)} ms`,
      `idle sky: ${fps.toFixed(1)} frames/s; renderer main thread busy ${(busy * 100).toFixed(1)} % of the wall time`,
      `browser CPU while idle (all its processes): ${c0 === null ? "unknown" : (((c1 - c0) / (m1.Timestamp - m0.Timestamp)) * 100).toFixed(1) + " % of one core"}`,
      `machine load average while measuring: ${load}`,
    ].join("\n");
    fs.writeFileSync(path.join(ensureLogDir(), "panel-measurements.txt"), report + "\n");
    console.log(report);
    assert.ok(fps <= 30.5, `sky at ${fps} frames/s`);
    assert.ok(toReady > 0 && toReady < 30000);
    await page.close();
  });
});
