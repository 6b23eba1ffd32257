// The Game Profile page's Battle, Year in Review and Lifetime stats tabs in headless Chromium, on the back-end
// road (app_test_server with the real bridge and the real profile commands, an undecodable save and the full
// tool export): each view opened by clicking its tab and sub-tab, what is drawn checked against the export,
// and a screenshot of each kept as profile-<tab>-<view>.png.
'use strict';
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { outputDir } = require('../support/browser.js');
const { deviceFiles, ENCRYPTED_SAVE, onBackend, openProfileRoute, modelFor } = require('../support/backend_road.js');
const { exportText } = require('../support/export_fixture.js');

const FULL_EXPORT = exportText('full');
const shot = (page, name) => page.screenshot({ path: path.join(outputDir(), 'profile-' + name + '.png') });
const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

async function openProfile(page, server) {
  // Tall enough for each view to show whole in its screenshot.
  await page.setViewportSize({ width: 1400, height: 2600 });
  const status = await openProfileRoute(page, server);
  assert.equal(status.status, 'ready', JSON.stringify(status.error));
  await page.waitForSelector('.gp-view[data-tab="overview"]');
}
async function openTab(page, tab, label) {
  await page.locator('.gp-tabs .gp-tab', { hasText: label }).click();
  await page.waitForSelector('.gp-view[data-tab="' + tab + '"]');
}
async function openBattleView(page, label) {
  await page.locator('.gp-subtabs .gp-subtab', { hasText: label }).click();
  await page.waitForFunction((text) => {
    const on = document.querySelector('.gp-subtabs .gp-subtab.on');
    return on && on.textContent.startsWith(text);
  }, label);
}
const count = (page, selector) => page.locator(selector).count();
const text = (page, selector) => page.locator(selector).first().textContent();

test('the Battle, Year in Review and Lifetime tabs drawn from the full export', async () => {
  const files = deviceFiles(ENCRYPTED_SAVE, FULL_EXPORT);
  const { model, format, json } = modelFor(FULL_EXPORT);
  await onBackend(files, async (page, record, server) => {
    await openProfile(page, server);
    await openTab(page, 'battle', 'Battle');

    // Runs: a bar per run, the first page of the list, the newest run's report.
    const history = json.BattleHistory;
    assert.equal(await count(page, '.gp-chart-plot .gp-col'), history.length);
    assert.equal(await count(page, '.gp-run-row'), Math.min(10, history.length));
    assert.equal(await text(page, '.gp-run-report .gp-panel-title'), 'Run ' + history.length + ' · Wave ' + format.fmtInt(history[history.length - 1].Wave));
    await shot(page, 'battle-runs');
    // A bar selects its run, and the metrics toggle opens the run's counters.
    await page.locator('.gp-chart-plot .gp-col').first().click();
    await page.waitForFunction(() => /^Run 1 · /.test(document.querySelector('.gp-run-report .gp-panel-title').textContent));
    assert.equal(await page.evaluate(() => app.profile.viewState.run), 1);
    await page.locator('.gp-run-metrics .gp-toggle').click();
    await page.waitForSelector('.gp-run-metrics .gp-row');
    assert.equal(await count(page, '.gp-run-metrics .gp-row'), model.battle.runs[0].counters.length);

    // Current run: the export's current tier and wave, one row per picked perk.
    await openBattleView(page, 'Current run');
    assert.equal(await text(page, '.gp-hero .gp-hero-name'), 'Tier ' + json.CurrentTier + ' · Wave ' + format.fmtInt(json.CurrentWave));
    assert.equal(await count(page, '.gp-perk-list li'), json.PerksPicked.length);
    await shot(page, 'battle-current');

    // Tiers: one row per tier unlocked or with a best wave.
    await openBattleView(page, 'Tiers');
    assert.equal(await count(page, '.gp-tier-table tbody tr'), model.tiers.rows.filter((row) => row.unlocked || row.wave > 0).length);
    assert.equal(await text(page, '.gp-tier-table tr.gp-col-on .gp-hex'), String(json.CurrentTier));
    await shot(page, 'battle-tiers');

    // Tournaments: a column per record up to 30; the first places tile counts the records of rank 1.
    await openBattleView(page, 'Tournaments');
    const records = json.TournamentRecords;
    assert.equal(await count(page, '.gp-tour-col'), Math.min(30, records.length));
    const firstPlaces = await page.locator('.gp-tile', { hasText: 'First places' }).locator('.gp-tile-value').textContent();
    assert.equal(firstPlaces, String(records.filter((entry) => entry.Rank === 1).length));
    assert.equal(await count(page, '.gp-tour-table tbody tr'), Math.min(12, records.length));
    await shot(page, 'battle-tournaments');

    // Year in Review: a chip per year above 0; the first page of the latest year's counters.
    await openTab(page, 'year', 'Year in Review');
    const years = json.WrappedStats.filter((entry) => entry.Year > 0);
    assert.equal(await count(page, '.gp-year-chip'), years.length);
    const latest = years.reduce((best, entry) => (entry.Year > best.Year ? entry : best));
    const counters = Object.keys(latest).filter((key) => key !== 'Year' && isNumber(latest[key])).length;
    assert.equal(await count(page, '.gp-year-table tbody tr'), Math.min(15, counters));
    assert.equal(await text(page, '.gp-year-chip.on'), String(latest.Year).slice(-2) + latest.Year);
    await shot(page, 'year-review');
    // A search keeps the caret and sends the counter table back to its first page.
    await page.locator('.gp-pager button', { hasText: 'Next' }).click();
    await page.waitForFunction(() => app.profile.viewState.yearPage === 1);
    await page.locator('input[data-k="yearQ"]').click();
    await page.keyboard.type('ki');
    await page.waitForFunction(() => app.profile.viewState.yearQ === 'ki');
    const caret = await page.evaluate(() => ({ focused: document.activeElement.getAttribute('data-k'), at: document.activeElement.selectionStart, page: app.profile.viewState.yearPage }));
    assert.deepEqual(caret, { focused: 'yearQ', at: 2, page: 0 });
    // The older year: no comparison column.
    await page.locator('.gp-year-chip', { hasText: String(latest.Year - 1) }).click();
    await page.waitForFunction(() => /tracking began/.test(document.querySelector('.gp-year-card').textContent));
    assert.equal(await count(page, '.gp-year-table thead th'), 2);

    // Lifetime: the note counts every numeric Total* key that is no current-run counter.
    await openTab(page, 'lifetime', 'Lifetime stats');
    const totals = Object.keys(json).filter((key) => key.startsWith('Total') && !key.endsWith('ThisRound') && isNumber(json[key])).length;
    const groups = model.lifetime.groups.length;
    assert.equal(await text(page, '.gp-view > .gp-panel-note'), totals + ' counters shown in ' + groups + ' groups.');
    assert.equal(await count(page, '.gp-life-group'), groups);
    await shot(page, 'lifetime-stats');
    // A search that matches nothing, then Clear search.
    await page.locator('input[data-k="lifeQ"]').fill('zzz');
    await page.waitForSelector('.gp-life-none');
    await page.locator('.gp-life-none button', { hasText: 'Clear search' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.gp-life-group').length === n, groups);
    assert.equal(await page.evaluate(() => app.profile.viewState.lifeQ), '');

    const pageText = await page.evaluate(() => document.body.innerText);
    assert.doesNotMatch(pageText, /TheTowerSDK/);
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
  });
});

test('the unknowns export: a perk the reference data lacks is named by its ID', async () => {
  const unknowns = exportText('unknowns');
  const files = deviceFiles(ENCRYPTED_SAVE, unknowns);
  await onBackend(files, async (page, record, server) => {
    await openProfile(page, server);
    await openTab(page, 'battle', 'Battle');
    await openBattleView(page, 'Current run');
    const perks = await page.locator('.gp-perk-list li').allTextContents();
    assert.ok(perks.includes('W120Perk #999'), JSON.stringify(perks));
    await shot(page, 'battle-current-unknowns');
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
  });
});
