// The Upgrade Paths page in headless Chromium. On the back-end road (app_test_server: the program's start-up
// over the simulated device, the real page API and profile commands) the page plans from the game's tool
// export: the loading and freshness lines, the plan drawn against its input, every metric and view, a mark
// kept across a reload, a lowered module max, an override and the set-up card without an export. On the shell
// road (the program's own table, the stand-in page API, the Playwright clock): the refresh polls, the newest
// refresh winning, a rejected refresh and a script that fails to load. Screenshots are kept as
// paths-<metric>-<view>.png and paths-<state>.png.
'use strict';
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');
const { deviceFiles, ENCRYPTED_SAVE, onBackend, settledStatus } = require('../support/backend_road.js');
const { exportText, EXPORTED_AT } = require('../support/export_fixture.js');
const { statusReply } = require('../support/profile_replies.js');

const FULL = exportText('full');
const FULL_JSON = JSON.parse(FULL);
const METRICS = {
  econ: ['time', 'coin', 'stone', 'discount', 'schedule'],
  damage: ['lab-time', 'lab-coins', 'farm-time', 'stone', 'coin', 'keys'],
  ehp: ['lab-time', 'lab-coins', 'stone', 'coin'],
  regen: ['lab-time', 'lab-coins'],
};
// Credits of a spreadsheet and a kit Corvane does not carry.
const FORBIDDEN = /Effective Paths|TheTowerSDK|sheet/i;

const shot = (page, name) => page.screenshot({ path: path.join(outputDir(), 'paths-' + name + '.png'), fullPage: true });
const settled = (page) => page.waitForFunction(() => app.paths.state.status !== 'loading' && app.paths.state.status !== 'idle');
const statusText = (page) => page.evaluate(() => document.getElementById('paths-status').textContent);
const select = async (page, k, v) => {
  await page.click(`#paths-body [data-action="paths-set"][data-k="${k}"][data-v="${v}"]`);
  await page.waitForFunction(() => app.paths.state.status === 'ready');
};
// Sets a field's value and sends the change event the page listens for.
const change = (page, selector, value) =>
  page.evaluate(
    ([css, text]) => {
      const field = document.querySelector(css);
      field.focus();
      field.value = text;
      field.dispatchEvent(new Event('change', { bubbles: true }));
    },
    [selector, value]
  );

// Waits by asking the page from here: the page's own timers (and so waitForFunction's polls) may be held by
// the Playwright clock.
async function until(page, predicate, arg) {
  for (let attempt = 0; attempt < 6000; attempt += 1) {
    if (await page.evaluate(predicate, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('never: ' + predicate);
}

async function assertClean(page, record, state) {
  const drawn = await page.evaluate(() => ({
    text: document.getElementById('view-root').innerText,
    links: Array.from(document.querySelectorAll('#paths-attribution [data-action="open-url"]')).map((button) => button.getAttribute('data-url')),
    violations: window.__violations || [],
  }));
  assert.doesNotMatch(drawn.text, FORBIDDEN, state);
  for (const url of drawn.links) assert.match(url, /^https?:\/\//, state);
  assert.deepEqual(drawn.violations, [], state);
  assert.deepEqual(record.pageErrors, [], state);
}

async function openBackendPaths(page, server) {
  await page.goto(server.origin + '/index.html');
  await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
  const status = await settledStatus(page);
  await page.evaluate(() => setRoute('paths'));
  return status;
}

test('the back-end road', async (t) => {
  await t.test('a plan from the full export, every view, marks, module maxima and overrides', async () => {
    const files = deviceFiles(ENCRYPTED_SAVE, FULL);
    await onBackend(files, async (page, record, server) => {
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route('**/upgrade-paths-inputs.js', async (route) => {
        await held;
        await route.fallback();
      });
      const status = await openBackendPaths(page, server);
      const account = status.profile.identity.account_key;
      await page.waitForFunction(() => document.getElementById('paths-status').textContent === 'Planning…');
      assert.equal(await page.evaluate(() => document.getElementById('paths-refresh').disabled), true);
      await shot(page, 'planning');
      release();
      await settled(page);
      assert.match(await statusText(page), /^Planned from the game’s tool export, exported \d+ days ago · .+$/);

      const drawn = () =>
        page.evaluate(() => ({
          steps: app.paths.state.plan.steps.length,
          rows: document.querySelectorAll('#paths-body .paths-table tbody tr').length,
          dots: document.querySelectorAll('#paths-body .paths-svg circle').length,
          hero: document.querySelector('#paths-body .paths-hero .muted').textContent,
          pager: (document.querySelector('#paths-body .gp-pager .gp-pager-text') || {}).textContent,
        }));
      const first = await drawn();
      assert.equal(first.steps, 24);
      assert.deepEqual([first.rows, first.dots], [Math.min(10, first.steps), first.steps]);
      assert.match(first.hero, new RegExp('after ' + first.steps + ' steps'));
      await select(page, 'steps', '145');
      const all = await drawn();
      assert.equal(all.steps, 145);
      assert.equal(all.pager, '10 of 145 steps shown · gold numbers are within a week');
      assert.equal(all.dots, 145);
      await select(page, 'all', '1');
      assert.equal((await drawn()).rows, 145);
      await select(page, 'all', '0');
      await select(page, 'steps', '24');

      for (const [metric, views] of Object.entries(METRICS)) {
        await page.click(`#paths-body [data-action="paths-set"][data-k="metric"][data-v="${metric}"]`);
        for (const view of views) {
          await select(page, metric === 'econ' ? 'variant' : 'dvariant', view);
          const seen = await page.evaluate(() => ({ status: app.paths.state.status, view: Boolean(document.querySelector('#paths-body .paths-view')) }));
          assert.deepEqual(seen, { status: 'ready', view: true }, metric + ' ' + view);
          if (view === 'schedule') {
            const stones = await page.evaluate((have) => ({
              shown: Array.from(document.querySelectorAll('#paths-body .gp-panel'))
                .find((panel) => /^With stones now/.test((panel.querySelector('.gp-panel-title') || {}).textContent))
                .querySelectorAll('.gp-row').length,
              covered: app.paths.state.plan.stone.steps.filter((step) => step.cumulativeCost <= have).length,
            }), FULL_JSON.Stones);
            assert.ok(stones.covered > 0 && stones.covered < 145, JSON.stringify(stones));
            assert.equal(stones.shown, stones.covered);
          }
          await shot(page, metric + '-' + view);
          await assertClean(page, record, metric + ' ' + view);
        }
      }

      // A mark dims its row, is stored under the account and survives a reload.
      await page.click('#paths-body [data-action="paths-set"][data-k="metric"][data-v="econ"]');
      await select(page, 'variant', 'time');
      const key = await page.evaluate(() => document.querySelector('#paths-body .paths-table [data-action="paths-bought"]').getAttribute('data-key'));
      await page.click(`#paths-body .paths-table [data-action="paths-bought"][data-key="${key}"]`);
      const dimmed = () => page.evaluate((k) => document.querySelector(`#paths-body .paths-table [data-key="${k}"]`).closest('tr').classList.contains('paths-row-bought'), key);
      assert.equal(await dimmed(), true);
      const stored = await page.evaluate((name) => JSON.parse(localStorage.getItem(name)).bought, 'corvane.paths.' + account);
      assert.deepEqual(stored, { [key]: 1 });
      await shot(page, 'marked');
      await page.reload();
      await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
      await page.evaluate(() => setRoute('paths'));
      await settled(page);
      assert.equal(await dimmed(), true);

      // A stone step marked on the Schedule's "With stones now" stays marked beside the time path's mark.
      await select(page, 'variant', 'schedule');
      const stoneKey = await page.evaluate(() => {
        const panel = Array.from(document.querySelectorAll('#paths-body .gp-panel')).find((entry) => /^With stones now/.test((entry.querySelector('.gp-panel-title') || {}).textContent));
        return panel.querySelector('[data-action="paths-bought"]').getAttribute('data-key');
      });
      assert.match(stoneKey, /^stone:/);
      await page.click(`#paths-body .gp-panel [data-action="paths-bought"][data-key="${stoneKey}"]`);
      const stoneMark = await page.evaluate((k) => {
        const button = document.querySelector(`#paths-body .gp-panel [data-action="paths-bought"][data-key="${k}"]`);
        return { pressed: button.getAttribute('aria-pressed'), label: button.textContent };
      }, stoneKey);
      assert.deepEqual(stoneMark, { pressed: 'true', label: '✓ Bought' });
      assert.deepEqual(await page.evaluate((name) => JSON.parse(localStorage.getItem(name)).bought, 'corvane.paths.' + account), { [key]: 1, [stoneKey]: 2 });
      await shot(page, 'schedule-stone-marked');
      await select(page, 'variant', 'time');
      assert.equal(await dimmed(), true, 'the time path’s mark stays');

      // A module max lowered to the slot's level re-plans with the slot held there.
      await page.click('#paths-body [data-action="paths-set"][data-k="metric"][data-v="damage"]');
      await select(page, 'dvariant', 'coin');
      const slot = await page.evaluate(() => app.paths.state.modules.find((entry) => entry.key === 'primary:Cannon'));
      assert.ok(slot.shardMax > slot.level, 'the fixture’s Cannon can be levelled');
      await change(page, '[data-action="paths-module-max"][data-key="primary:Cannon"]', String(slot.level));
      const heldSlot = await page.evaluate(() => ({
        stored: app.paths.state.prefs.moduleMax,
        planned: app.paths.state.plan.steps.filter((step) => step.id === 'coin.primaryModuleCannon').length,
        reset: (document.querySelector('[data-action="paths-module-reset"][data-key="primary:Cannon"]') || {}).textContent,
        focused: document.activeElement && document.activeElement.getAttribute('data-key'),
      }));
      assert.deepEqual(heldSlot, { stored: { 'primary:Cannon': slot.level }, planned: 0, reset: 'Use shards · L' + slot.shardMax, focused: 'primary:Cannon' });
      await shot(page, 'module-max');

      // An override shows the player's badge and the plan's note.
      await page.click('#paths-body [data-action="paths-set"][data-k="metric"][data-v="econ"]');
      await select(page, 'variant', 'time');
      const input = await page.evaluate(() => document.querySelector('#paths-inputs input[type="number"][data-action="paths-override"]').getAttribute('data-path'));
      await change(page, `#paths-inputs input[data-path="${input}"]`, '0.125');
      const overridden = await page.evaluate(() => ({
        badge: document.querySelector('#paths-inputs .paths-input-row.user .paths-src').textContent,
        note: document.getElementById('paths-body').textContent.includes('One input is yours.'),
        overrides: app.paths.state.prefs.overrides,
      }));
      assert.deepEqual(overridden, { badge: 'You', note: true, overrides: { [input]: 0.125 } });
      await shot(page, 'override');
      await assertClean(page, record, 'override');
    });
  });

  await t.test('a save the page cannot read and no export: the set-up card', async () => {
    const files = deviceFiles(ENCRYPTED_SAVE, null);
    await onBackend(files, async (page, record, server) => {
      await openBackendPaths(page, server);
      await settled(page);
      assert.equal(await page.evaluate(() => app.paths.state.status), 'missing');
      assert.equal(await page.evaluate(() => document.querySelector('#paths-body h2').textContent), 'Turn on the game’s tool export');
      await shot(page, 'missing');
      await assertClean(page, record, 'missing');
    });
  });
});

test('the shell road', async (t) => {
  const session = await launchBrowser({ road: 'shell' });
  t.after(() => session.close());
  const ready = statusReply({ status: 'ready', profile: { source: 'tool_export', identity: { account_key: 'acct-s' } } });
  const replies = (extra) =>
    Object.assign(
      { get_game_profile: { value: ready }, get_game_tool_export: { value: { export: FULL, meta: { exported_at: EXPORTED_AT, acquired_at: EXPORTED_AT } } } },
      extra
    );
  const open = async (extra, options) => {
    const opened = await openPage(session, Object.assign({ stub: { replies: replies(extra) }, viewport: { width: 1400, height: 1000 } }, options));
    await opened.page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
    await opened.page.evaluate(() => setRoute('paths'));
    await until(opened.page, () => app.paths.state.status !== 'loading' && app.paths.state.status !== 'idle');
    return opened;
  };
  const count = (page, command) => page.evaluate((name) => window.__stubPageApi.commands().filter((entry) => entry === name).length, command);

  await t.test('a refresh polls every 1,500 ms while refreshing and stops after 60', async () => {
    const refreshing = statusReply({ status: 'refreshing', refreshing: true });
    const { page, record, close } = await open({ refresh_game_profile: { value: refreshing } }, { clock: true });
    await page.evaluate((reply) => window.__stubPageApi.setReply('get_game_profile', { value: reply }), refreshing);
    const before = await count(page, 'get_game_profile');
    const exports = await count(page, 'get_game_tool_export');
    await page.evaluate(() => {
      refreshUpgradePathsSave();
    });
    await until(page, () => document.getElementById('paths-status').textContent === 'Reading your game save…');
    await shot(page, 'refreshing');
    for (let poll = 1; poll <= 60; poll += 1) {
      await page.clock.runFor(1499);
      assert.equal(await count(page, 'get_game_profile'), before + poll - 1, 'not before 1,500 ms');
      await page.clock.runFor(1);
      await until(page, (expected) => window.__stubPageApi.commands().filter((entry) => entry === 'get_game_profile').length >= expected, before + poll);
    }
    await until(page, () => app.paths.state.status === 'ready');
    assert.equal(await count(page, 'get_game_tool_export'), exports + 1);
    const polls = await count(page, 'get_game_profile');
    assert.equal(polls, before + 60 + 1, 'sixty polls, then the load reads the status once');
    await page.clock.runFor(15000);
    assert.equal(await count(page, 'get_game_profile'), polls, 'no poll after the load');
    await assertClean(page, record, 'polls');
    await close();
  });

  await t.test('a second refresh wins; the first one’s late replies change nothing', async () => {
    const { page, record, close } = await open({ refresh_game_profile: { hold: true } });
    await page.evaluate(() => {
      refreshUpgradePathsSave();
      refreshUpgradePathsSave();
    });
    await page.waitForFunction(() => window.__stubPageApi.heldCount('refresh_game_profile') === 2);
    assert.equal(await page.evaluate(() => document.getElementById('paths-refresh').disabled), true);
    await page.evaluate((reply) => window.__stubPageApi.releaseLast('refresh_game_profile', reply), statusReply({ status: 'ready' }));
    await page.waitForFunction(() => app.paths.state.status === 'ready');
    await page.evaluate(() => (window.__settled = app.paths.state));
    await page.evaluate((reply) => window.__stubPageApi.release('refresh_game_profile', reply), statusReply({ status: 'error', error: 'Late reply' }));
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => [app.paths.state === window.__settled, app.paths.state.refreshError]), [true, null]);
    assert.doesNotMatch(await statusText(page), /Late reply/);
    await assertClean(page, record, 'newest refresh');
    await close();
  });

  await t.test('a rejected refresh plans anyway and names the failure', async () => {
    const { page, record, close } = await open({ refresh_game_profile: { reject: 'Device offline' } });
    await page.click('#paths-refresh');
    await page.waitForFunction(() => app.paths.state.status === 'ready' && app.paths.state.refreshError);
    assert.match(await statusText(page), /^Couldn’t refresh: Device offline Planned from the game’s tool export, exported /);
    assert.match(await page.evaluate(() => document.getElementById('paths-status').className), /profile-error/);
    await shot(page, 'refresh-failed');
    await assertClean(page, record, 'refresh failed');
    await close();
  });

  await t.test('a script that fails to load is named, and the next Refresh retries it', async () => {
    const { page, record, close } = await open({}, {
      beforeLoad: (page) => page.route('**/upgrade-paths-inputs.js', (route) => route.abort()),
    });
    assert.equal(await statusText(page), 'Couldn’t plan your upgrades. Couldn’t load /upgrade-paths-inputs.js');
    assert.match(await page.evaluate(() => document.querySelector('#paths-body [role="alert"]').textContent), /^Couldn’t plan your upgrades\. Couldn’t load \/upgrade-paths-inputs\.js Refresh the save to try again\.$/);
    await shot(page, 'error');
    await page.unroute('**/upgrade-paths-inputs.js');
    await page.click('#paths-refresh');
    await page.waitForFunction(() => app.paths.state.status === 'ready');
    assert.match(await statusText(page), /^Planned from the game’s tool export/);
    await assertClean(page, record, 'retried');
    await close();
  });
});
