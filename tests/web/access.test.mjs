// The panel page for everyone: axe-core finds no WCAG 2.1 A/AA fault in any of the page's
// states, the keyboard alone reaches and works every control (against the real preview: the
// snow, the garlands and a snowman follow), the sheets hold the focus, and the decoration
// holds still under reduced motion.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { openPanel, openWithStandInHost, root, sentCount, sentSince, startBrowser, startPreview, stateDocument } from "./harness.mjs";

const AXE = fs.readFileSync(path.join(root, "node_modules/axe-core/axe.min.js"), "utf8");
const WCAG = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

// Behind the text, axe sees the sky's canvas and the panel's gradients and cannot judge the
// contrast. A second pass judges it without the decoration, on a flat panel of the lightest
// colour its gradients reach (each channel's maximum). What it still cannot judge: text on
// gradients of its own, whose colours are chosen for 4.5:1 at both ends. The sheets' boxes are
// judged on the lighter end of theirs.
const LIGHTEST_PANEL = "#2b4877";
const LIGHTEST_BOX = "#23346f";
// Undecided for reasons that are not colour: a lone digit or symbol, or a box axe finds
// overlapped (the credits' scrolling list).
const NOT_COLOUR = ["shortTextContent", "nonBmp", "elmPartiallyObscuring"];
const OWN_GRADIENTS = ["#name", "#snow-btn", ".action", "#pill", ".btn.primary"];

// axe-core's findings in a frame, one line per rule and element.
async function axeViolations(frame) {
  if (!(await frame.evaluate(() => typeof axe !== "undefined"))) await frame.evaluate(AXE);
  return frame.evaluate(async ({ tags, panel, box, gradients, NOT_COLOUR }) => {
    const lines = (list, what = "") => list.flatMap((v) => v.nodes.map((n) =>
      `${what}${v.id}: ${n.target.join(" ")}: ${n.failureSummary || n.any.map((a) => a.message).join("; ")}`));
    const all = await axe.run(document, { runOnly: { type: "tag", values: tags } });
    const flat = document.createElement("style");
    flat.textContent = `#sky { display: none; } #panel { background: ${panel} !important; }
      .box { background: ${box} !important; }`;
    document.head.append(flat);
    try {
      const contrast = await axe.run(document, { runOnly: { type: "rule", values: ["color-contrast"] } });
      const undecided = contrast.incomplete.map((v) => ({ ...v, nodes: v.nodes.filter((n) =>
        !document.querySelector(n.target[0]).closest(gradients) &&
        !n.any.some((a) => a.data && NOT_COLOUR.includes(a.data.messageKey))) }));
      return [...lines(all.violations), ...lines(contrast.violations), ...lines(undecided, "undecided ")];
    } finally {
      flat.remove();
    }
  }, { tags: WCAG, panel: LIGHTEST_PANEL, box: LIGHTEST_BOX, gradients: OWN_GRADIENTS.join(","), NOT_COLOUR });
}

// What has the focus: its role and accessible name as an assistive technology gets them, and
// whether a focus ring shows.
async function focused(frame) {
  const loc = frame.locator("*:focus");
  if ((await loc.count()) === 0) return { what: "(nothing in the panel)", ring: false };
  const [snapshot, ring] = await Promise.all([
    loc.ariaSnapshot(),
    loc.evaluate((e) => {
      const s = getComputedStyle(e);
      return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 2;
    }),
  ]);
  return { what: /^- (\S+ "[^"]*"(?: \[[^\]]*\])*)/.exec(snapshot)[1], ring };
}

function musicState() {
  const doc = stateDocument();
  doc.music = { available: true, playing: true, title: "Deck the Halls", artist: "The Frost Quartet",
    tracks: [{ title: "Deck the Halls", artist: "The Frost Quartet", license: "CC BY 4.0",
      licenseUrl: "https://creativecommons.org/licenses/by/4.0/", sourceUrl: "https://example.org/deck",
      attribution: "\"Deck the Halls\" by The Frost Quartet, licensed under CC BY 4.0." }] };
  doc.settings.garlandStyle = "classic";
  return doc;
}

describe("accessibility of the page's states", () => {
  let preview, panel;
  before(async () => {
    preview = await startPreview();
    panel = await openWithStandInHost(browser.context, preview);
  });
  after(async () => { await preview.stop(); });

  const withUpdate = (doc, extra = {}) => ({ ...doc, update: { ...doc.update, available: true, version: "1.0.1",
    notes: "Snow falls more softly.", state: "downloading", progress: 0.42, ...extra } });
  const states = [
    ["default, music playing", () => musicState(), null],
    ["update available", () => withUpdate(musicState()), null],
    ["update sheet open", () => ({ ...withUpdate(musicState()), showUpdate: true }), null],
    ["update failed", () => ({ ...withUpdate(musicState(), { state: "error", error: "The download failed." }), showUpdate: true }), null],
    ["credits sheet open", () => musicState(), "#credits-btn"],
    ["saver mode, snow paused, garlands off", () => {
      const doc = musicState();
      return { ...doc, app: { ...doc.app, onBattery: true }, settings: { ...doc.settings, snowing: false, garlands: false } };
    }, null],
    ["music off", () => stateDocument(), null],
  ];
  for (const [name, doc, click] of states) {
    test(`no WCAG 2.1 A/AA violation: ${name}`, async () => {
      await panel.page.keyboard.press("Escape");
      await panel.page.keyboard.press("Escape");
      await panel.deliver(doc());
      if (click) await panel.frame.click(click);
      const found = await axeViolations(panel.frame);
      assert.deepEqual(found, []);
    });
  }
  test("the page logged no problem", () => assert.deepEqual(panel.problems, []));
});

describe("the keyboard alone", () => {
  test("Tab reaches every control in reading order, each named, with a focus ring", async () => {
    const preview = await startPreview();
    try {
      const panel = await openWithStandInHost(browser.context, preview);
      await panel.deliver({ ...musicState(), update: { ...stateDocument().update, available: true, version: "1.0.1" } });
      const stops = [];
      for (let i = 0; i < 40; i++) {
        await panel.page.keyboard.press("Tab");
        const f = await focused(panel.frame);
        if (f.what === "(nothing in the panel)" || (stops.length && f.what === stops[0].what)) break;
        stops.push(f);
      }
      assert.deepEqual(stops.map((s) => s.what), [
        'button "Update to v1.0.1 ✨"', 'button "Snowing"', 'button "Language"',
        'slider "Snowfall"', 'slider "Flake size"', 'slider "Wind"', 'slider "Drift depth"',
        'switch "Garlands" [checked]', 'radio "Classic" [checked]', 'slider "Twinkle"',
        'button "Snow on Windows" [pressed]', 'button "Snow on Taskbar" [pressed]', 'button "Snowplow" [pressed]',
        'button "Snowballs & Snowmen" [pressed]',
        'button "Build a Snowman"', 'button "Call the Snowplow"', 'button "Shake It Off"', 'button "Snow Burst"',
        'button "Credits"', 'button "Previous"', 'button "Pause"', 'button "Next"', 'button "Shuffle" [pressed]',
        'slider "Volume"',
        'button "Battery Saver"', 'button "Snow over full-screen apps"', 'button "Start with Windows"', 'button "Quit"',
      ]);
      assert.deepEqual(stops.filter((s) => !s.ring).map((s) => s.what), [], "without a focus ring");
      // Sliders tell their value in words.
      const texts = await panel.frame.$$eval('[role="slider"]', (es) => es.map((e) => e.getAttribute("aria-valuetext")));
      assert.deepEqual(texts, ["Steady", "Classic", "← Breeze", "15 px", "Cozy", "70%"]);
      assert.deepEqual(panel.problems, []);
      await panel.page.close();
    } finally {
      await preview.stop();
    }
  });

  test("changes the snowfall, toggles the garlands and builds a snowman without the mouse", async () => {
    const preview = await startPreview();
    try {
      const { page, frame } = await openPanel(browser.context, preview);
      const key = async (k) => page.keyboard.press(k);
      const tabTo = async (want) => {
        for (let i = 0; i < 40; i++) {
          await key("Tab");
          if ((await focused(frame)).what.startsWith(want)) return;
        }
        throw new Error(`Tab never reached ${want}`);
      };
      const snowfall = (await preview.world()).config.snowfall;
      await tabTo('slider "Snowfall"');
      await key("ArrowRight");
      await key("Shift+ArrowRight");
      const want = Math.min(1, Math.round((snowfall + 0.05 + 0.2) * 1000) / 1000);
      await preview.waitWorld((w) => Math.abs(w.config.snowfall - want) < 1e-6, `snowfall ${want}`);
      await key("Home");
      await preview.waitWorld((w) => w.config.snowfall === 0, "snowfall 0");
      assert.equal(await frame.$eval('.slider[data-key="snowfall"] .knob', (e) => e.getAttribute("aria-valuetext")), "Calm");

      await tabTo('switch "Garlands"');
      await key("Space");
      await preview.waitWorld((w) => !w.config.garlands, "garlands off");
      await frame.waitForFunction(() => document.getElementById("garland-switch").getAttribute("aria-checked") === "false");
      await key("Enter");
      await preview.waitWorld((w) => w.config.garlands, "garlands on");
      await key("Tab");
      await key("ArrowRight");
      await preview.waitWorld((w) => w.config.garlandStyle === "warm", "warm garlands");
      assert.match((await focused(frame)).what, /^radio "Warm"/);

      await tabTo('button "Build a Snowman"');
      await key("Enter");
      await preview.waitWorld((w) => w.snowmenBuilt === 1, "a snowman");
      await frame.waitForFunction(() => document.getElementById("stat-snowmen").textContent === "1");
    } finally {
      await preview.stop();
    }
  });

  test("a sheet holds the focus and hands it back; Escape closes it", async () => {
    const preview = await startPreview();
    try {
      const panel = await openWithStandInHost(browser.context, preview);
      const doc = musicState();
      doc.update = { ...doc.update, available: true, version: "1.0.1", notes: "Snow falls more softly." };
      await panel.deliver(doc);
      await panel.frame.focus("#pill");
      await panel.page.keyboard.press("Enter");
      assert.equal(await panel.frame.evaluate(() => document.activeElement.getAttribute("aria-labelledby")), "up-title");
      const inDialog = [];
      for (let i = 0; i < 5; i++) {
        await panel.page.keyboard.press("Tab");
        inDialog.push((await focused(panel.frame)).what);
      }
      assert.deepEqual(inDialog, ['button "Later"', 'button "Install & restart"', 'button "Later"',
        'button "Install & restart"', 'button "Later"']);
      await panel.page.keyboard.press("Shift+Tab");
      assert.equal((await focused(panel.frame)).what, 'button "Install & restart"');
      const n = await sentCount(panel.frame);
      await panel.page.keyboard.press("Escape");
      assert.equal((await focused(panel.frame)).what, 'button "Update to v1.0.1 ✨"');
      assert.equal(await panel.frame.evaluate(() => document.getElementById("content").inert), false);
      // The credits sheet, opened with Space, closes with its button and gives the focus back.
      await panel.frame.focus("#credits-btn");
      await panel.page.keyboard.press("Space");
      await panel.page.keyboard.press("Tab");
      assert.equal((await focused(panel.frame)).what, 'button "Close"');
      await panel.page.keyboard.press("Enter");
      assert.equal((await focused(panel.frame)).what, 'button "Credits"');
      assert.deepEqual(await sentSince(panel.frame, n), []);
      await panel.page.close();
    } finally {
      await preview.stop();
    }
  });
});

describe("reduced motion", () => {
  test("the sky and the lights hold still, and move again when motion is welcome", async () => {
    const preview = await startPreview();
    try {
      const panel = await openWithStandInHost(browser.context, preview);
      await panel.deliver(musicState());
      const look = () => panel.frame.evaluate(() => ({
        frames: sky.frames,
        bulbs: [...document.querySelectorAll("#garland .bulb")].map((b) => getComputedStyle(b).opacity).join(" "),
        sky: document.getElementById("sky").toDataURL(),
        eq: getComputedStyle(document.querySelector("#eq i")).animationName,
      }));
      // The page hears of the change at its next rendering step.
      await panel.page.emulateMedia({ reducedMotion: "reduce" });
      await panel.page.waitForFunction(() => sky.still.matches);
      await panel.page.waitForTimeout(300);
      const a = await look();
      await panel.page.waitForTimeout(400);
      const b = await look();
      assert.deepEqual(b, a);
      assert.equal(a.eq, "none");
      assert.ok(a.bulbs.length > 0);
      await panel.page.emulateMedia({ reducedMotion: "no-preference" });
      await panel.page.waitForTimeout(700);
      const c = await look();
      assert.ok(c.frames > b.frames + 5, `${c.frames - b.frames} frames`);
      assert.notEqual(c.sky, b.sky);
      assert.notEqual(c.bulbs, b.bulbs);
      assert.equal(c.eq, "eq");
      await panel.page.close();
    } finally {
      await preview.stop();
    }
  });
});
