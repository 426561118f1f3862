// The panel page in other languages: the pseudo-locale (accented, 40 % longer, bracketed)
// leaves no text untranslated, and in it, German and Japanese no text is clipped or spills
// out of its box, whatever the page shows (music, the update pill and sheet with an error,
// the saver note, the credits and language sheets). Counts follow the language's plural
// rules and digit grouping; choosing a language sends the setting.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { ensureLogDir, openWithStandInHost, sentCount, sentSince, startBrowser, startPreview, stateDocument } from "./harness.mjs";

let browser, preview, panel;
before(async () => {
  browser = await startBrowser();
  preview = await startPreview();
  panel = await openWithStandInHost(browser.context, preview);
});
after(async () => {
  await preview.stop();
  await browser.close();
});

const text = (sel) => panel.frame.$eval(sel, (e) => e.textContent);

// A document that shows as much as the page can: music with credits, an update on offer that
// failed, the saver note.
function busyDocument(language) {
  const doc = stateDocument();
  doc.app = { ...doc.app, language, systemLanguage: language, onBattery: true };
  doc.settings = { ...doc.settings, language };
  doc.stats = { landedToday: 18217, snowmen: 6, plowTrips: 1 };
  doc.music = {
    available: true, playing: true, title: "Deck the Halls", artist: "The Frost Quartet",
    tracks: [{ title: "Deck the Halls", artist: "The Frost Quartet", license: "CC BY 4.0",
      licenseUrl: "https://creativecommons.org/licenses/by/4.0/", sourceUrl: "https://example.org/deck",
      attribution: "\"Deck the Halls\" by The Frost Quartet, licensed under CC BY 4.0." }],
  };
  doc.update = { ...doc.update, available: true, version: "1.0.0", buildNew: 3, critical: true,
    notes: "Snow falls more softly.", state: "error", error: "Couldn't download the update (HTTP 503)." };
  return doc;
}

// Every visible element whose content is wider or taller than its box (text cut off or spilling
// out). Boxes that scroll on purpose and the one-line track texts that end in an ellipsis are
// left out.
function overflowing() {
  const found = [];
  for (const e of document.querySelectorAll("#panel, #panel *")) {
    if (!(e instanceof HTMLElement) || e.closest(".hidden")) continue;
    const cs = getComputedStyle(e);
    if (cs.display === "none" || cs.visibility === "hidden" || cs.display === "inline") continue;
    if (cs.overflowX === "auto" || cs.overflowY === "auto" || cs.textOverflow === "ellipsis") continue;
    // The falling flakes leave on purpose; the garland's bulbs are clipped at the panel's edge.
    if (e.matches(".rail, .rail *, #sky, #garland, #garland *")) continue;
    if (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1) {
      found.push(`${e.tagName.toLowerCase()}#${e.id}.${[...e.classList].join(".")} ` +
        `${e.scrollWidth}x${e.scrollHeight} in ${e.clientWidth}x${e.clientHeight}: ${e.textContent.slice(0, 40)}`);
    }
  }
  return found;
}

// Visible text nodes with Latin letters, outside what the program hands over as data (track
// texts, notes, the update failure it translates itself), the name and the languages' own
// names: in the pseudo-locale every other text of the page is accented.
function untranslated() {
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const e = n.parentElement;
    if (!/[A-Za-z]/.test(n.textContent) || e.closest(".hidden, style, script")) continue;
    if (e.closest("#name, .meta, .credit, #up-notes, #up-error")) continue;
    if (e.closest("#lang-list button:not(.auto)")) continue;  // each language's own name
    found.push(`${e.tagName.toLowerCase()}#${e.id}.${[...e.classList].join(".")}: ${n.textContent}`);
  }
  for (const e of document.querySelectorAll("[title], [aria-label]")) {
    for (const value of [e.title, e.getAttribute("aria-label")]) {
      if (value && /[A-Za-z]/.test(value)) found.push(`${e.id || e.className} attribute: ${value}`);
    }
  }
  return found;
}

// Shows each view of the page in turn and checks it; screenshots go to build/test-logs.
async function checkViews(language, { pseudo = false } = {}) {
  const views = [
    ["main", null],
    ["update", "#update-sheet"],
    ["credits", "#credits-sheet"],
    ["language", "#lang-sheet"],
  ];
  await panel.deliver(busyDocument(language));
  for (const [name, sheet] of views) {
    await panel.frame.evaluate(() => document.querySelectorAll(".sheet").forEach((s) => s.classList.add("hidden")));
    if (sheet) await panel.frame.evaluate((s) => document.querySelector(s).classList.remove("hidden"), sheet);
    await panel.page.waitForTimeout(150);
    await panel.page.$("#panel").then((e) => e.screenshot({ path: path.join(ensureLogDir(), `panel-${language}-${name}.png`) }));
    assert.deepEqual(await panel.frame.evaluate(overflowing), [], `${language} ${name}: text overflows`);
    if (pseudo) assert.deepEqual(await panel.frame.evaluate(untranslated), [], `${name}: untranslated text`);
  }
  await panel.frame.evaluate(() => document.querySelectorAll(".sheet").forEach((s) => s.classList.add("hidden")));
}

describe("the page in other languages", () => {
  test("the pseudo-locale: every text translated, nothing clipped", async () => {
    await checkViews("qps-ploc", { pseudo: true });
    assert.equal(await text("#stat-landedToday"), "18 217");
    assert.match(await text("#subtitle"), /^\[.*\]$/);
  });

  test("German and Japanese: nothing clipped; their words, plurals and digit grouping", async () => {
    await checkViews("de");
    assert.equal(await panel.frame.evaluate(() => document.documentElement.lang), "de");
    assert.equal(await text("#stat-landedToday"), "18.217");
    assert.equal(await text("#stat-label-snowmen"), "Schneemänner gebaut");
    assert.equal(await text("#stat-label-plowTrips"), "Schneepflugfahrt");
    assert.equal(await text('.tile[data-key="plow"] .t-text'), "Schneepflug");
    // The update failure arrives translated by the program; the page shows what it gets.
    assert.equal(await text("#up-title"), "glimmet 1.0.0 — wichtiges Update");

    await checkViews("ja");
    assert.equal(await panel.frame.evaluate(() => document.documentElement.lang), "ja");
    assert.equal(await text("#stat-landedToday"), "18,217");
    assert.equal(await text("#stat-label-snowmen"), "作った雪だるま");
    // The system's Japanese face is asked for before the generic families.
    assert.match(await panel.frame.evaluate(() => getComputedStyle(document.body).fontFamily), /^Nunito, "Yu Gothic UI"/);
  });

  test("Polish and Russian counts take their plural forms", async () => {
    const cases = [
      ["pl", 1, "bałwan ulepiony"], ["pl", 3, "bałwany ulepione"], ["pl", 5, "bałwanów ulepionych"],
      ["pl", 22, "bałwany ulepione"], ["ru", 21, "снеговик слеплен"], ["ru", 4, "снеговика слеплено"],
      ["ru", 11, "снеговиков слеплено"], ["en", 1, "snowman built"], ["en", 0, "snowmen built"],
    ];
    for (const [language, n, want] of cases) {
      const doc = busyDocument(language);
      doc.stats.snowmen = n;
      await panel.deliver(doc);
      assert.equal(await text("#stat-label-snowmen"), want, `${language} ${n}`);
    }
  });

  test("a language switches at once and the sheet sends the choice", async () => {
    await panel.deliver(busyDocument("en"));
    assert.equal(await text('.slider[data-key="snowfall"] .s-label'), "Snowfall");
    await panel.deliver(busyDocument("fr"));
    assert.equal(await text('.slider[data-key="snowfall"] .s-label'), "Chute de neige");
    assert.equal(await text('#footer .chip[data-key="startWithWindows"] span'), "Lancer avec Windows");
    await panel.frame.click("#lang-btn");
    const names = await panel.frame.$$eval("#lang-list button", (bs) => bs.map((b) => b.dataset.lang));
    assert.equal(names.length, 15, names.join(" "));  // automatic and fourteen languages
    assert.ok(!names.includes("qps-ploc"));
    assert.match(await text('#lang-list button[data-lang="auto"]'), /Automatique.*Français/);
    const n = await sentCount(panel.frame);
    await panel.frame.click('#lang-list button[data-lang="ko"]');
    assert.deepEqual(await sentSince(panel.frame, n), [{ cmd: "set", key: "language", value: "ko" }]);
    assert.equal(await panel.frame.$eval("#lang-sheet", (e) => e.classList.contains("hidden")), true);
  });
});
