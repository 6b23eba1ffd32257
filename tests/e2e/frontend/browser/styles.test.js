// The style sheet in headless Chromium at 900px height: tokens, the window frame at the breakpoints, page
// widths, components, and the page layouts from the markup fragments of fixtures/layout/. A screenshot of
// each width is kept as test output; none is compared.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');

const LAYOUT_DIR = path.join(__dirname, '../fixtures/layout');
const fragment = (name) => fs.readFileSync(path.join(LAYOUT_DIR, name + '.html'), 'utf8');

let session;
let opened;
let page;
test.before(async () => {
  session = await launchBrowser({ road: 'shell' });
  opened = await openPage(session, { viewport: { width: 1200, height: 900 } });
  page = opened.page;
});
test.after(async () => {
  if (opened) await opened.close();
  if (session) await session.close();
});

async function at(width, markup) {
  await page.setViewportSize({ width, height: 900 });
  if (markup !== undefined) await page.evaluate((html) => (document.getElementById('view-root').innerHTML = html), markup);
}

async function screenshot(name) {
  await page.screenshot({ path: path.join(outputDir(), 'styles-' + name + '.png') });
}

const box = (selector) =>
  page.evaluate((sel) => {
    const rect = document.querySelector(sel).getBoundingClientRect();
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
  }, selector);
const style = (selector, property, pseudo) =>
  page.evaluate(([sel, prop, pseudoElement]) => getComputedStyle(document.querySelector(sel), pseudoElement).getPropertyValue(prop), [selector, property, pseudo || null]);
const columns = (selector) => style(selector, 'grid-template-columns').then((value) => value.split(' '));

const TOKENS = {
  '--bg': '#07080f',
  '--bg-elev': '#0c0e18',
  '--surface': '#11141f',
  '--card': '#141828',
  '--card-hi': '#1c2236',
  '--border': '#232a40',
  '--border-strong': '#2d3550',
  '--text': '#e7eaf5',
  '--text-dim': '#a4abc4',
  '--muted': '#6b7392',
  '--blue': '#6b8cff',
  '--blue-soft': '#8aa3ff',
  '--violet': '#a78bfa',
  '--violet-soft': '#c4b5fd',
  '--ok': '#5ed3a3',
  '--warn': '#f5b971',
  '--err': '#f48b8b',
  '--shadow': '0 30px 70px rgba(0, 0, 0, 0.35)',
  '--font': '"Geist", system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif',
  '--mono': '"Geist Mono", ui-monospace, "SF Mono", Menlo, Consolas, monospace',
};

test('every design token on the root', async () => {
  const read = await page.evaluate((names) => {
    const root = getComputedStyle(document.documentElement);
    return Object.fromEntries(names.map((name) => [name, root.getPropertyValue(name).trim()]));
  }, Object.keys(TOKENS));
  assert.deepEqual(read, TOKENS);
});

test('the window frame at the breakpoints', async () => {
  await page.evaluate(() => setRoute('dashboard'));
  const displayed = (selector) => style(selector, 'display').then((value) => value !== 'none');

  await at(1021);
  await screenshot('1021');
  assert.deepEqual(await box('.brand-lockup').then((b) => [b.width, b.height]), [220, 56]);
  assert.equal((await box('#rail')).width, 220);
  assert.equal(await displayed('.brand-name'), true);
  assert.equal(await displayed('.version-chip'), true);
  assert.equal(await style('.scroll-area', 'padding-left'), '24px');
  assert.equal(await style('.scroll-area', 'padding-right'), '24px');

  await at(1020);
  await screenshot('1020');
  assert.equal((await box('.brand-lockup')).height, 40);
  assert.equal(await style('#global-header', 'padding'), '8px 14px 8px 0px');

  await at(801);
  assert.equal((await box('#rail')).width, 220);

  await at(800);
  await screenshot('800');
  assert.equal((await box('#rail')).width, 64);
  const lockup = await box('.brand-lockup');
  const mark = await box('#brand-mark');
  assert.equal(lockup.width, 64);
  assert.ok(Math.abs(mark.x + mark.width / 2 - (lockup.x + lockup.width / 2)) <= 0.5, JSON.stringify({ lockup, mark }));
  for (const selector of ['.brand-name', '.version-chip', '.rail-text', '.rail-section', '.rail-footer']) {
    assert.equal(await displayed(selector), false, selector);
  }
  await page.evaluate(() => {
    automationsSnapshot = [{ name: 'static_gem', enabled: true }];
    renderRail();
  });
  assert.equal(await displayed('.rail-badge'), false);
  assert.equal(await style('.scroll-area', 'padding-left'), '18px');
  assert.equal(await style('.scroll-area', 'padding-top'), '18px');

  await at(601);
  assert.equal(await style('.header-statuses', 'flex-wrap'), 'nowrap');
  await at(600);
  await screenshot('600');
  assert.equal(await style('.header-statuses', 'flex-wrap'), 'wrap');
});

test('page widths and scrolling', async () => {
  const contentWidth = () =>
    page.evaluate(() => {
      const area = document.querySelector('#view-root .scroll-area');
      const s = getComputedStyle(area);
      const rect = area.getBoundingClientRect();
      return {
        content: area.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight),
        left: parseFloat(s.paddingLeft),
        right: parseFloat(s.paddingRight),
        scrollbarSide: rect.right,
      };
    });
  await at(3000);
  for (const [route, width] of [
    ['dashboard', 2400],
    ['settings', 1600],
    ['support', 1600],
    ['onboarding', 1600],
    ['paths', 1920],
    ['log', 2400],
  ]) {
    await page.evaluate((name) => setRoute(name), route);
    const measured = await contentWidth();
    assert.equal(measured.content, width, route);
    assert.ok(Math.abs(measured.left - measured.right) <= 1, route);
    assert.equal(measured.scrollbarSide, 3000, route);
  }
  await screenshot('3000');

  await at(1200, fragment('components').replace('SERIAL', 'S'.repeat(300)));
  const overflow = await page.evaluate(() => {
    const area = document.querySelector('#view-root .scroll-area');
    return {
      documentScrolls: document.scrollingElement.scrollHeight > window.innerHeight || document.scrollingElement.scrollWidth > window.innerWidth,
      areaScrolls: area.scrollHeight > area.clientHeight,
      areaWide: area.scrollWidth > area.clientWidth,
    };
  });
  assert.deepEqual(overflow, { documentScrolls: false, areaScrolls: true, areaWide: false });
});

test('components', async () => {
  await at(1200, fragment('components'));
  assert.ok((await box('#plain-btn')).height >= 34);
  assert.match(await style('#disabled-primary', 'background-image'), /^linear-gradient\(135deg, rgb\(107, 140, 255\), rgb\(167, 139, 250\)\)$/);
  assert.equal(await style('#disabled-primary', 'opacity'), '0.45');
  assert.equal(await style('#disabled-primary', 'cursor'), 'not-allowed');
  assert.equal(await style('#dark-select', 'color-scheme'), 'dark');
  assert.equal(await style('#on-switch + .toggle-slider', 'transform', '::before'), 'matrix(1, 0, 0, 1, 16, 0)');
  assert.equal(await style('#off-switch + .toggle-slider', 'transform', '::before'), 'none');

  await page.evaluate(() => setRoute('dashboard'));
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  let focused = null;
  for (let press = 0; press < 6 && !focused; press += 1) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => (document.activeElement.classList.contains('rail-item') ? document.activeElement.dataset.route : null));
  }
  assert.ok(focused, 'Tab reaches the rail');
  const ring = await page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return [s.outlineWidth, s.outlineStyle, s.outlineColor, s.outlineOffset];
  });
  assert.deepEqual(ring, ['2px', 'solid', 'rgb(138, 163, 255)', '3px']);

  const item = await box('.rail-item[data-route="log"]');
  await page.mouse.move(item.x + 10, item.y + 10);
  await page.mouse.down();
  const clicked = await page.evaluate(() => [document.activeElement.dataset.route, getComputedStyle(document.activeElement).outlineStyle]);
  await page.mouse.up();
  assert.deepEqual(clicked, ['log', 'none']);
});

test('page layouts', async (t) => {
  await t.test('dashboard tiles and columns', async () => {
    for (const width of [1200, 1700, 900]) {
      await at(width, fragment('dashboard'));
      const grid = await box('.dashboard-stats');
      assert.equal((await columns('.dashboard-stats')).length, Math.floor((grid.width + 14) / 184), String(width));
    }
    await at(1200, fragment('dashboard'));
    assert.equal((await columns('.dashboard-columns')).length, 2);
    await at(1020, fragment('dashboard'));
    assert.equal((await columns('.dashboard-columns')).length, 1);
    await at(1101, fragment('dashboard'));
    assert.equal(await style('#session-tier', 'padding-left'), '22px');
    assert.equal(await style('#activity-meta', 'flex-direction'), 'row');
    assert.equal(await style('#dashboard-uptime', 'font-size'), '18px');
    await at(1100, fragment('dashboard'));
    assert.equal(await style('#session-tier', 'padding-left'), '14px');
    assert.equal(await style('#activity-meta', 'flex-direction'), 'column');
    await at(800, fragment('dashboard'));
    assert.equal(await style('.dashboard-stat', 'padding'), '14px');
    assert.equal(await style('.dashboard-stat .stat-value', 'font-size'), '27px');
    assert.equal(await style('#activity-row', 'padding'), '12px 18px');
    await at(560, fragment('dashboard'));
    await screenshot('dashboard-560');
    assert.equal((await columns('.dashboard-stats')).length, 1);
    assert.equal((await columns('.dashboard-session-grid')).length, 2);
    assert.equal(await style('#session-uptime', 'border-left-style'), 'none');
    assert.equal(await style('#session-helpers', 'border-left-style'), 'solid');
    assert.equal(await style('#activity-row .activity-icon', 'width'), '28px');
  });

  await t.test('controls side column', async () => {
    for (const [width, side] of [
      [1200, '260px'],
      [1020, '230px'],
    ]) {
      await at(width, fragment('controls'));
      assert.equal((await columns('.controls-layout'))[1], side, String(width));
    }
    await screenshot('controls-1020');
    await at(700, fragment('controls'));
    assert.equal(await style('.controls-screen', 'padding'), '10px');
    assert.equal(await style('.controls-layout', 'column-gap'), '10px');
    await at(600, fragment('controls'));
    assert.equal((await columns('.controls-layout')).length, 1);
    assert.equal(await style('.controls-screen', 'overflow-y'), 'auto');
  });

  await t.test('settings device card', async () => {
    await at(651, fragment('settings'));
    assert.equal((await columns('.settings-device-card .card-body')).length, 2);
    // The device field's label, input and hint stack in the left column; the detected devices take the right.
    const input = await box('#gs-adb_device');
    const devices = await box('.adb-discovery');
    assert.ok(devices.x > input.x + input.width, JSON.stringify({ input, devices }));
    assert.ok((await box('.settings-device-field > .field-hint')).y > input.y);
    assert.equal(await style('.settings-page-head', 'position'), 'sticky');
    assert.equal(await style('.settings-save', 'flex-direction'), 'column-reverse');
    await at(1200, fragment('settings'));
    assert.equal(await style('.settings-save', 'flex-direction'), 'row');
    assert.equal(await style('.settings-page-head', 'top'), '-24px');
    await at(650, fragment('settings'));
    assert.equal(await style('.settings-device-card .card-body', 'display'), 'flex');
    assert.equal(await style('.settings-page-head', 'position'), 'static');
    assert.equal(await style('.settings-save', 'justify-content'), 'space-between');
  });

  await t.test('activity log rows', async () => {
    await at(1200, fragment('log'));
    assert.deepEqual((await columns('.log-row')).slice(0, 2), ['84px', '66px']);
    assert.notEqual(await style('.log-src', 'display'), 'none');
    // Only the list scrolls: the card fills what the head and the notes leave.
    const view = await box('.activity-log-view');
    const card = await box('.activity-log-card');
    assert.equal(await style('.activity-log-view', 'overflow-y'), 'hidden');
    assert.ok(card.y + card.height <= view.y + view.height, JSON.stringify({ view, card }));
    assert.equal(await style('.log-table', 'overflow-y'), 'auto');
    await at(800, fragment('log'));
    assert.deepEqual((await columns('.log-row')).slice(0, 2), ['86px', '52px']);
    assert.equal(await style('.log-src', 'display'), 'none');
    await at(600, fragment('log'));
    await screenshot('log-600');
    assert.equal(await style('.activity-log-view', 'overflow-y'), 'auto');
    assert.equal((await columns('.log-row')).length, 2);
    assert.ok((await box('.activity-log-card')).height >= 330);
    assert.equal((await box('.search-wrap')).width, (await box('.log-toolbar')).width - 24);
  });

  await t.test('support columns', async () => {
    await at(1400, fragment('support'));
    const [main, side] = (await columns('.support-layout')).map(parseFloat);
    assert.ok(Math.abs(main / side - 1.35) < 0.01, `${main} ${side}`);
    await at(1000, fragment('support'));
    assert.equal((await columns('.support-layout')).length, 1);
  });

  await t.test('automation settings dialog', async () => {
    for (const [width, expected] of [
      [1200, 760],
      [700, 660],
    ]) {
      await at(width, fragment('automation-dialog'));
      await page.evaluate(() => document.getElementById('automation-settings-dialog').showModal());
      assert.equal((await box('#automation-settings-dialog')).width, expected, String(width));
      await page.evaluate(() => document.getElementById('automation-settings-dialog').close());
    }
    await at(1200, fragment('automation-dialog'));
    await page.evaluate(() => document.getElementById('automation-settings-dialog').showModal());
    const single = await box('#single-field');
    const grid = await box('.automation-settings-body > .settings-grid');
    assert.equal(single.width, 320);
    assert.ok(Math.abs(single.x + single.width / 2 - (grid.x + grid.width / 2)) <= 0.5);
    assert.equal(grid.width, 600);
    assert.equal(await style('#switch-row', 'padding'), '12px 14px');
    assert.deepEqual(await box('#switch-row .toggle').then((b) => [b.width, b.height]), [36, 20]);
    assert.equal(await style('#setting-a-z', 'appearance'), 'none');
    await screenshot('automation-dialog-1200');
    await page.evaluate(() => document.getElementById('automation-settings-dialog').close());
    await at(600, fragment('automation-dialog'));
    await page.evaluate(() => document.getElementById('automation-settings-dialog').showModal());
    assert.equal((await box('#automation-settings-dialog')).width, 580);
    assert.equal(await style('.automation-settings-body', 'padding'), '16px');
    await page.evaluate(() => document.getElementById('automation-settings-dialog').close());
  });

  await t.test('setup rows', async () => {
    await at(1200, fragment('setup'));
    assert.equal(await style('.setup-row', 'padding'), '23px 24px');
    await at(800, fragment('setup'));
    assert.equal(await style('.setup-row', 'padding'), '18px');
    await at(600, fragment('setup'));
    assert.equal(await style('.setup-row', 'flex-wrap'), 'wrap');
    assert.equal(await style('#setup-step-1-action', 'margin-left'), '42px');
  });
});
