// The Game Profile page's Collections tab in headless Chromium, on the back-end road (app_test_server over the
// simulated device, the real page API and the real profile commands): each sub-view opened by its tab and
// sub-tab and checked against the export the device handed out, the page's delegated actions on its
// controls, and the unknown items of an export by ID. A screenshot of each sub-view is kept as
// profile-collections-<view>.png, and one of the view’s own drawings as profile-collections-drawings.png.
'use strict';
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { outputDir } = require('../support/browser.js');
const { exportText } = require('../support/export_fixture.js');
const { deviceFiles, ENCRYPTED_SAVE, onBackend, openProfileRoute, modelFor } = require('../support/backend_road.js');
const { loadPageScript } = require('../support/load_app.js');
const { CARD_NAMES, WEAPON_NAMES } = require('../support/collection_names.js');

const sdk = loadPageScript('/vendor/towersdk.js').TowerSDK;
// The page scrolls inside its own frame, so the window grows to hold the whole view for the picture.
async function shot(page, view) {
  const size = page.viewportSize();
  const height = await page.evaluate(() => Math.ceil(document.querySelector('.gp-view').getBoundingClientRect().height + 400));
  await page.setViewportSize({ width: size.width, height: Math.min(12000, Math.max(size.height, height)) });
  await page.locator('.gp-view').screenshot({ path: path.join(outputDir(), 'profile-collections-' + view + '.png') });
  await page.setViewportSize(size);
}

// Opens the profile page on the export and clicks the Collections tab.
async function openCollections(page, server) {
  const status = await openProfileRoute(page, server);
  assert.equal(status.status, 'ready', JSON.stringify(status.error));
  await page.waitForSelector('.gp-view[data-tab="overview"]');
  await page.click('.gp-tab[data-v="collections"]');
  await page.waitForSelector('.gp-view[data-tab="collections"]');
}
const subTab = (page, view) => page.click('.gp-subtab[data-v="' + view + '"]');
const viewStateKey = (page, key) => page.evaluate((name) => app.profile.viewState[name], key);

test('the Collections tab drawn from the export', async (t) => {
  const text = exportText('full');
  const { model, json } = modelFor(text);
  await onBackend(deviceFiles(ENCRYPTED_SAVE, text), async (page, record, server) => {
    await openCollections(page, server);

    await t.test('Cards: one button per card the model keeps; the selected card’s copies from its counts', async () => {
      await subTab(page, 'cards');
      await page.click('.gp-chip[data-k="cardFilter"][data-v="all"]');
      assert.equal(await page.locator('.gp-ccards .gp-ccard').count(), model.cards.cards.length);
      const requirement = sdk.CARD_SAVE_LEVEL_COPY_REQUIREMENTS;
      const index = json.CardUnlocked.findIndex((unlocked, i) => unlocked && json.CardLevel[i] < requirement.length - 1 && i > 0);
      await page.click('.gp-ccard[data-v="' + index + '"]');
      const level = json.CardLevel[index];
      const row = await page.evaluate(() => {
        const dts = Array.from(document.querySelectorAll('.gp-cdetail dt'));
        const dt = dts.find((entry) => entry.textContent === 'Copies to next ★');
        return dt ? dt.nextElementSibling.textContent : null;
      });
      assert.equal(row, json.CardCount[index] + ' / ' + (requirement[level + 1] - requirement[level]));
      assert.equal(await viewStateKey(page, 'cardSel'), index);
      await shot(page, 'cards');
    });

    await t.test('Modules: inventory rows and the loadout’s four slot cards; a search keeps the caret and resets its page', async () => {
      await subTab(page, 'modules');
      const owned = model.modules.owned.length;
      assert.equal(await page.locator('.gp-inventory tbody tr').count(), Math.min(12, owned));
      assert.equal(await page.locator('.gp-mcards .gp-mcard').count(), 4);
      await shot(page, 'modules');
      await page.click('.gp-pager button:has-text("Next")');
      assert.equal(await viewStateKey(page, 'modPage'), 1);
      const input = page.locator('input[data-k="modQ"]');
      assert.equal(await input.evaluate((field) => getComputedStyle(field).paddingLeft), '32px', 'the text starts after the magnifier');
      await input.click();
      await page.keyboard.type('Cannon');
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.type('x');
      const caret = await page.evaluate(() => ({ value: document.activeElement.value, start: document.activeElement.selectionStart, key: document.activeElement.getAttribute('data-k') }));
      assert.deepEqual(caret, { value: 'Cannoxn', start: 6, key: 'modQ' });
      assert.equal(await viewStateKey(page, 'modPage'), 0);
      assert.match(await page.locator('.gp-empty').first().textContent(), /No modules match “Cannoxn”\./);
    });

    await t.test('Ultimate Weapons: one row per weapon slot; a stat opens its strip with the next cost, a second click clears it', async () => {
      await subTab(page, 'uws');
      assert.equal(await page.locator('.gp-uws > .gp-uw').count(), json.UltimateWeaponUnlocked.length);
      const weapon = model.ultimateWeapons.weapons.find((w) => w.unlocked && w.stats.some((s) => !s.atMax && !s.isPlus));
      const statIndex = weapon.stats.findIndex((s) => !s.atMax && !s.isPlus);
      const stat = weapon.stats[statIndex];
      const key = weapon.slotIndex + ':' + statIndex;
      await page.click('.gp-uw-stat[data-v="' + key + '"]');
      assert.equal(await viewStateKey(page, 'uwSel'), key);
      const strip = page.locator('.gp-uw-next');
      assert.equal(await strip.count(), 1);
      assert.match(await strip.textContent(), new RegExp('Cost' + stat.nextCost.toLocaleString('en-US') + ' stones'));
      assert.match(await strip.textContent(), stat.nextCost <= json.Stones ? /in your wallet/ : /short/);
      await shot(page, 'uws');
      await page.click('.gp-uw-stat.sel');
      assert.equal(await viewStateKey(page, 'uwSel'), '');
      assert.equal(await strip.count(), 0);
    });

    await t.test('Relics & Themes: one hexagon per relic and one gauge per theme category', async () => {
      await subTab(page, 'relics');
      assert.equal(await page.locator('.gp-relics .gp-relic').count(), json.RelicsUnlocked.length);
      assert.equal(await page.locator('.gp-themes .gp-ring').count(), model.themes.categories.length);
      const bonus = model.relics.bonuses[0];
      await page.click('.gp-rbonus[data-v="' + bonus.name + '"]');
      assert.equal(await page.locator('.gp-relics .gp-relic').count(), model.relics.relics.filter((r) => r.bonus === bonus.name).length);
      await shot(page, 'relics');
      await page.click('[aria-label="Clear bonus filter"]');
      assert.equal(await viewStateKey(page, 'relicBonus'), '');
    });

    await t.test('a link that writes the sub-view and its preset from another tab (as Builds › Presets does) shows that preset here', async () => {
      await page.click('.gp-tab[data-v="builds"]');
      await page.evaluate(() => {
        const link = document.createElement('button');
        link.id = 'inside-modules';
        link.textContent = 'Modules →';
        for (const [name, value] of [['data-action', 'gp-set'], ['data-k', 'collView'], ['data-v', 'modules'], ['data-k2', 'modPreset'], ['data-v2', '2']]) link.setAttribute(name, value);
        document.getElementById('gp-body').appendChild(link);
      });
      await page.click('#inside-modules');
      assert.equal(await page.locator('.gp-view').getAttribute('data-tab'), 'builds', 'the tab stays');
      await page.click('.gp-tab[data-v="collections"]');
      assert.equal(await page.locator('.gp-seg-btn[data-k="modPreset"][aria-pressed="true"]').getAttribute('data-v'), '2');
      assert.match(await page.locator('.gp-panel-sub').first().textContent(), new RegExp(model.modules.presets[2].name + ' · not equipped right now\\.'));
    });

    await t.test('without the icon set the view’s own 32 card and 10 weapon drawings each parse and stay in their 24-unit box', async () => {
      const boxes = await page.evaluate(([cardNames, weaponNames]) => {
        const icons = window.GameIcons;
        window.GameIcons = undefined;
        try {
          const cards = cardNames.map((name, index) => ({ index, name, rarity: 'Epic', unlocked: true, stars: 1, maxStars: 7, known: true, inPresets: [] }));
          const weapons = weaponNames.map((name, slotIndex) => ({ slotIndex, name, unlocked: true, stats: [] }));
          const env = gameProfileEnv();
          document.getElementById('gp-body').innerHTML =
            '<div class="gp-view">' + GameProfileView.SECTIONS.cards({ cards: { cards, presets: [], total: cards.length, unlocked: cards.length } }, {}, env) +
            GameProfileView.SECTIONS.uws({ ultimateWeapons: { weapons } }, {}, env) + '</div>';
        } finally {
          window.GameIcons = icons;
        }
        return Array.from(document.querySelectorAll('#gp-body .gp-ccard-art svg, #gp-body .gp-uw-head svg')).map((svg) => {
          const box = svg.getBBox();
          return [box.x, box.y, box.width, box.height];
        });
      }, [CARD_NAMES, WEAPON_NAMES]);
      assert.equal(boxes.length, CARD_NAMES.length + WEAPON_NAMES.length);
      for (const [x, y, width, height] of boxes) {
        assert.ok(width > 4 && height > 4 && x >= 0 && y >= 0 && x + width <= 24 && y + height <= 24, JSON.stringify([x, y, width, height]));
      }
      await shot(page, 'drawings');
      await page.evaluate(() => renderGameProfileBody());
    });

    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
    assert.equal(await page.evaluate(() => /TheTowerSDK/.test(document.getElementById('gp-body').textContent)), false);
  });
});

test('the unknowns export shows its unknown items by ID', async () => {
  const text = exportText('unknowns');
  const { model } = modelFor(text);
  await onBackend(deviceFiles(ENCRYPTED_SAVE, text), async (page, record, server) => {
    await openCollections(page, server);
    const card = model.cards.cards.find((c) => !c.known);
    assert.equal(await page.locator('.gp-ccard.unknown .gp-ccard-name').first().textContent(), 'Card #' + card.index);
    await subTab(page, 'modules');
    await page.locator('input[data-k="modQ"]').fill('Module #999');
    await page.waitForFunction(() => document.querySelectorAll('.gp-inventory tbody tr').length === 1);
    assert.match(await page.locator('.gp-inventory tbody tr').textContent(), /Module #999/);
    await subTab(page, 'relics');
    assert.equal(await page.locator('.gp-relic-unknown').count(), model.relics.relics.filter((r) => !r.known).length);
    const owned = model.relics.relics.find((r) => !r.known && r.owned);
    assert.equal(await page.locator('.gp-relic-unknown:not(.gp-relic-off) .gp-tipbox').textContent(), 'Relic #' + owned.index + 'Not in Corvane’s reference data yetOwned');
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
  });
});
