// The Builds tab in headless Chromium on the back-end road: app_test_server (the program's start-up over the
// simulated device, the real page API and profile commands) hands out a save the decoder cannot read and the
// full tool export; each sub-view is opened by clicking its tab and sub-tab, checked against the export and
// kept as profile-builds-<view>.png.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('../support/test_access.js');
const { outputDir, CHROMIUM_ARGS } = require('../support/browser.js');
const { startAppServer } = require('../support/app_server.js');
const { makeExport } = require('../support/export_fixture.js');
const { loadPageScript } = require('../support/load_app.js');

const FULL_EXPORT = JSON.stringify(makeExport('full'));
const sdk = loadPageScript('/vendor/towersdk.js').TowerSDK;
const GameProfileData = loadPageScript('/profile-data.js', { module: { exports: {} } }).GameProfileData;

// The device's files: bytes that are no gzip member (an encrypted save) and the tool export.
function deviceRules(exportText) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-builds-'));
  const savePath = path.join(dir, 'playerInfo.dat');
  const exportPath = path.join(dir, 'tool_export.json');
  fs.writeFileSync(savePath, 'not a gzip member: the game encrypted this save');
  fs.writeFileSync(exportPath, exportText);
  return {
    dir,
    rules: [
      { argv: ['**', 'pull', '*playerInfo.dat', '*'], write_file: { arg: -1, file: savePath } },
      { argv: ['**', 'pull', '*tool_export.json', '*'], write_file: { arg: -1, file: exportPath } },
    ],
  };
}

let server;
let browser;
let page;
const record = { pageErrors: [] };
let files;
test.before(async () => {
  files = deviceRules(FULL_EXPORT);
  server = await startAppServer({ rules: files.rules, settings: { 'onboarding.completed': true } });
  browser = await launchChromium(CHROMIUM_ARGS);
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, timezoneId: 'UTC' });
  page = await context.newPage();
  page.setDefaultTimeout(120000);
  page.on('pageerror', (error) => record.pageErrors.push(error.message));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => (window.__violations = window.__violations || []).push(event.violatedDirective + ' ' + event.blockedURI));
  });
  await page.addInitScript({ content: server.initScript });
  await page.goto(server.origin + '/index.html');
  await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
  for (let attempt = 0; attempt < 1200; attempt += 1) {
    const status = await page.evaluate(() => window.corvaneShell.invoke('get_game_profile', {}));
    if (!status.refreshing) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await page.evaluate(() => setRoute('profile'));
  await page.waitForSelector('.gp-view[data-tab="overview"]');
  await page.click('#gp-tabs [data-v="builds"]');
  await page.waitForSelector('.gp-view[data-tab="builds"]');
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (files) fs.rmSync(files.dir, { recursive: true, force: true });
});

const json = JSON.parse(FULL_EXPORT);
const model = GameProfileData.build(sdk, sdk.decodeInflatedSave(new TextEncoder().encode(FULL_EXPORT)), json, { exportedAt: json.ExportedAt, now: Date.now() });
const count = (selector) => page.locator('#gp-body ' + selector).count();
async function open(view) {
  await page.click('#gp-body .gp-subtabs [data-v="' + view + '"]');
  await page.waitForFunction((key) => app.profile.viewState.buildView === key && document.querySelector('.gp-subtabs .on').getAttribute('data-v') === key, view);
  await page.screenshot({ path: path.join(outputDir(), 'profile-builds-' + view + '.png'), fullPage: true });
}

test('each sub-view is drawn from the export', async (t) => {
  await t.test('Workshop: one card per category', async () => {
    await open('workshop');
    assert.equal(await count('.gp-ws-cat'), 3);
    const filled = json.WorkshopPresetName.length;
    assert.equal(await count('[aria-label="Workshop presets"] button'), filled);
  });
  await t.test('Labs: ten research rows a page and a calendar up to the export day', async () => {
    await open('labs');
    assert.equal(await count('.gp-lab-row'), Math.min(10, model.labs.labs.length));
    const end = new Date(json.ExportedAt);
    assert.equal(await count('.gp-heat-week > i'), 7 * 52 + end.getUTCDay() + 1);
    assert.equal(await count('.gp-lab-card'), model.labs.running.length);
  });
  await t.test('Guardian: a card per listed chip; a stat click opens its next level', async () => {
    await open('guardian');
    assert.equal(await count('.gp-chip-card'), model.guardian.chips.length);
    await page.click('#gp-body [data-k="guardSel"][data-v="0:percentage"]');
    await page.waitForFunction(() => app.profile.viewState.guardSel === '0:percentage');
    assert.match(await page.locator('#gp-body .gp-strip-title').textContent(), /· Damage$/);
  });
  await t.test('Bots: a radar circle per active bot with a range', async () => {
    await open('bots');
    const preset = model.bots.presets.find((p) => p.current);
    const ranged = preset.active.filter((name) => preset.bots.some((bot) => bot.name === name && bot.stats.some((s) => /range/i.test(s.name))));
    assert.equal(await count('.gp-radar-bot'), ranged.length);
    assert.ok(ranged.length > 0);
  });
  await t.test('Perks & Vault: a ranked place per entry of the auto-pick order left after bans and repeats', async () => {
    await open('perks');
    const banned = new Set(json.BannedPerksIndex);
    const ranking = [...new Set(json.AutoPickOrder)].filter((index) => !banned.has(index));
    assert.equal(await count('.gp-rank-row'), ranking.length);
  });
  await t.test('Milestones: a row per tier of the tracks table; no route to a claim page', async () => {
    await open('milestones');
    assert.equal(await count('.gp-milestone'), new Set(sdk.MILESTONE_TIER_TRACKS.map((row) => row.tier)).size);
    assert.equal(await count('[data-action="gp-route"]'), 0);
    assert.match(await page.locator('#gp-body .gp-banner').textContent(), /milestone rewards are waiting in the game They’re marked in gold below\.$/);
  });
  await t.test('Presets: a row per global preset', async () => {
    await open('presets');
    assert.equal(await count('.gp-preset-row'), json.GlobalPresets.length);
  });
});

test('delegated actions: a lab search keeps the caret and resets the page', async () => {
  await open('labs');
  await page.click('#gp-body .gp-pager button:has-text("Next")');
  await page.waitForFunction(() => app.profile.viewState.labPage === 1);
  const input = page.locator('#gp-body input[data-k="labQ"]');
  await input.click();
  await page.keyboard.type('sp');
  const seen = await page.evaluate(() => {
    const field = document.querySelector('#gp-body input[data-k="labQ"]');
    return { q: app.profile.viewState.labQ, page: app.profile.viewState.labPage, focused: document.activeElement === field, caret: field.selectionStart };
  });
  assert.deepEqual(seen, { q: 'sp', page: 0, focused: true, caret: 2 });
  await page.click('#gp-body .gp-lab-cat:first-child');
  await page.waitForFunction(() => typeof app.profile.viewState.labCat === 'string' && app.profile.viewState.labCat !== '');
  await page.click('#gp-body .gp-lab-cat.on');
  await page.waitForFunction(() => app.profile.viewState.labCat === '');
});

test('the Cards link under “Inside …” writes the Collections keys and stays on Builds', async () => {
  await open('presets');
  await page.click('#gp-body .gp-inside [data-v="cards"]');
  await page.waitForFunction(() => app.profile.viewState.collView === 'cards');
  const seen = await page.evaluate(() => ({ tab: app.profile.viewState.tab, buildView: app.profile.viewState.buildView, cardPreset: app.profile.viewState.cardPreset, drawn: document.querySelector('.gp-view').getAttribute('data-tab') }));
  assert.deepEqual(seen, { tab: 'builds', buildView: 'presets', cardPreset: model.presets.global.find((g) => g.current).indexes.cards, drawn: 'builds' });
  assert.deepEqual(record.pageErrors, []);
  assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
});
