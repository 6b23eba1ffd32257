// Front-end benchmarks in headless Chromium with the stand-in page API answering at once (measured, not
// asserted): a page load until the rail and the view are drawn (median of 20 loads; goal 150 ms or less),
// renderRail with 40 automations and dispatchUiAction through a 30-deep tree (goal 1 ms or less each), one new
// entry on a 200-entry log with a search active against redrawing its 200 rows whole (goal 0.25x or less),
// renderAutomationStatuses against renderAutomations over 14 automations (goal 0.5x or less), renderClaims over
// 200 log entries, 10 claims and 30 purchases to group (reported), renderGlobalSettings with the 13 known keys,
// 40 unknown ones and a 64-device list against writing the same final markup into the same containers (goal 2x
// or less), a Setup redraw (renderOnboardingIfActive) against renderActiveView alone on that route (goal 1.2x or
// less), renderSupportUpdates with an unchanged status against JSON.stringify of that status (goal 3x or less),
// and the sizes of app.js and styles.css, raw and Brotli.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { launchBrowser, openPage } = require('../../tests/e2e/frontend/support/browser.js');
const { appScriptPath } = require('../../tests/e2e/frontend/support/load_app.js');

const LOADS = 20;
const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const brotli = (file) =>
  zlib.brotliCompressSync(fs.readFileSync(file), { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

async function main() {
  const session = await launchBrowser();
  try {
    const opened = await openPage(session, {});
    const page = opened.page;
    const loads = [];
    for (let i = 0; i < LOADS; i += 1) {
      await page.reload();
      // From the start of navigation to the end of start-up, which draws the rail and the view.
      loads.push(
        await page.evaluate(() => {
          const rail = document.querySelectorAll('#rail .rail-item').length;
          const view = document.querySelector('#view-root .page-title');
          if (!rail || !view) throw new Error('page not drawn');
          return performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd;
        })
      );
    }
    const inPage = await page.evaluate(() => {
      const time = (run, repeat) => {
        for (let i = 0; i < 20; i += 1) run();
        const start = performance.now();
        for (let i = 0; i < repeat; i += 1) run();
        return (performance.now() - start) / repeat;
      };
      automationsSnapshot = Array.from({ length: 40 }, (unused, index) => ({ name: 'automation_' + index, enabled: index % 3 === 0 }));
      const rail = time(() => {
        document.getElementById('rail').innerHTML = '';
        renderRail();
      }, 500);
      // The usual case: a refresh whose list draws the same rail leaves the markup alone.
      const railUnchanged = time(() => renderRail(), 2000);
      let node = document.createElement('div');
      node.setAttribute('data-action', 'global-settings-draft');
      const top = node;
      for (let depth = 1; depth < 30; depth += 1) {
        const child = document.createElement('div');
        node.appendChild(child);
        node = child;
      }
      document.getElementById('view-root').appendChild(top);
      window.rememberGlobalDraft = () => {};
      const event = { type: 'input', target: node };
      const dispatch = time(() => dispatchUiAction(event), 5000);
      return { rail, railUnchanged, dispatch };
    });
    const pages = await page.evaluate(() => {
      const time = (run, repeat) => {
        for (let i = 0; i < 20; i += 1) run();
        const start = performance.now();
        for (let i = 0; i < repeat; i += 1) run();
        return (performance.now() - start) / repeat;
      };
      // The log: 200 matching entries on screen, a search active; each new entry drops the oldest.
      logEntries = [];
      for (let i = 0; i < 200; i += 1) addLogEntry('match ' + i, 'event-engine');
      setRoute('log');
      setLogFilter('match', null);
      // Both are laid out before the next one, as a frame would be.
      let added = 0;
      const list = document.getElementById('activity-log');
      const newEntry = time(() => {
        addLogEntry('match new ' + added++, 'event-engine');
        return list.scrollHeight;
      }, 300);
      const redrawAll = time(() => {
        list.innerHTML = getVisibleLogEntries().map(logEntryHtml).join('');
        return list.scrollHeight;
      }, 300);

      // Fourteen automations with schemas of the real sizes, every section's panel on screen.
      const names = [
        'static_gem', 'moving_gem', 'app_watchdog', 'restart_run', 'nuke_fleet', 'demon_mode', 'workshop_upgrades',
        'claim_daily_gems', 'claim_weekly_gems', 'claim_daily_missions', 'claim_event_medals', 'claim_guild_rewards',
        'farm_nuke', 'farm_demon_mode',
      ];
      automationsSnapshot = names.map((name, index) => ({
        name,
        description: 'The ' + name + ' automation.',
        enabled: index % 2 === 0,
        status: { state: index % 3 ? 'scanning' : 'cooldown', claims: index, note: index % 4 ? '' : 'A note' },
        settings: Array.from({ length: 3 + (index % 12) }, (unused, key) => ({
          key: 'setting_' + key,
          type: key % 3 ? 'number' : 'bool',
          value: key,
          min: 0,
          max: 100,
        })),
      }));
      document.getElementById('view-root').innerHTML = Object.keys(AUTOMATION_SECTIONS)
        .map((section) => '<div id="' + section + '-panel"></div><span id="' + section + '-enabled-count"></span>')
        .join('');
      const panels = Object.keys(AUTOMATION_SECTIONS).map((section) => document.getElementById(section + '-panel'));
      const statuses = time(() => renderAutomationStatuses(), 300);
      const rebuild = time(() => {
        for (const panel of panels) panel.innerHTML = '';
        renderAutomations(automationsSnapshot);
      }, 300);

      // The dashboard's list: 200 log entries, 10 saved claims, 30 purchases in 30-second windows.
      logEntries = [];
      for (let i = 0; i < 170; i += 1) addLogEntry('Note ' + i, 'event-engine');
      for (let i = 0; i < 30; i += 1) {
        handleEvent({ event: 'workshop_purchase_confirmed', upgrade: 'Upgrade ' + i, category: ['attack', 'defense', 'utility'][i % 3] });
      }
      claimsSnapshot = Array.from({ length: 10 }, (unused, i) => ({
        claim_id: i + 1,
        automation: 'static_gem',
        gem_amount: 2,
        timestamp: new Date(Date.now() - i * 60000).toISOString(),
      }));
      setRoute('dashboard');
      const claims = time(() => {
        document.getElementById('claims-feed').innerHTML = '';
        renderClaims();
      }, 300);

      // The Settings page: every field and the device list drawn anew each time (the containers forget what
      // they hold), against the same final markup written straight into the same containers.
      const known = {
        adb_device: 'device-3', app_package: 'com.TechTreeGames.TheTower', poll_interval: 1, click_jitter_px: 3,
        log_level: 'INFO', dry_run: false, stream_max_size: 0, stream_max_fps: 0, stream_bit_rate_mbps: 64,
        detector_backend: 'model', detector_auto_report: true, health_daily_enabled: false, game_graphics_backend: 'auto',
      };
      for (let i = 0; i < 40; i += 1) known['extra_setting_' + i] = i % 3 === 0 ? true : i % 3 === 1 ? i : 'value ' + i;
      setRoute('settings');
      adbDiscoveryRunning = false;
      adbDiscoverySnapshot = {
        ok: true,
        devices: Array.from({ length: 64 }, (unused, i) => ({ serial: 'device-' + i, state: i % 5 ? 'device' : 'offline', transport: ['usb', 'tcp', 'emulator'][i % 3], model: 'Model_' + i })),
      };
      renderGlobalSettings(known);
      const slots = ['device', 'detection', 'video', 'behavior', 'advanced'].map((group) => document.getElementById('settings-' + group + '-fields'));
      const forget = () => {
        for (const slot of slots) slot.__writtenMarkup = undefined;
        adbDiscoveryRenderedHtml = '';
      };
      const finalMarkup = slots.map((slot) => slot.__writtenMarkup);
      const listMarkup = adbDiscoveryRenderedHtml;
      // Both are laid out before the next one, as a frame would be.
      const settingsView = document.querySelector('.settings-view');
      const settingsDraw = time(() => {
        forget();
        renderGlobalSettings(known);
        return settingsView.scrollHeight;
      }, 200);
      const settingsWrite = time(() => {
        slots.forEach((slot, index) => {
          slot.innerHTML = finalMarkup[index];
        });
        document.getElementById('adb-discovery-results').innerHTML = listMarkup;
        return settingsView.scrollHeight;
      }, 200);

      // The Setup page with a finished run: its redraw keeps the scroll position and the focus.
      settingsSnapshot = { adb_device: 'SIM123', app_package: 'com.TechTreeGames.TheTower' };
      deviceStatusSnapshot = null;
      setupCheckSnapshot = {
        contextKey: setupContextKey(),
        running: false,
        phase: null,
        errors: {},
        device: { ok: true, connected: true, selected_device: 'SIM123', connected_devices: ['SIM123'] },
        selectedDevice: 'SIM123',
        package: { ok: true, matches: ['com.TechTreeGames.TheTower'] },
        screen: { ok: true, width: 1080, height: 2400 },
      };
      setRoute('onboarding');
      document.getElementById('setup-settings-btn').focus();
      const setupRedraw = time(() => {
        renderOnboardingIfActive();
        return document.querySelector('.setup-view').scrollHeight;
      }, 500);
      const setupView = time(() => {
        renderActiveView();
        return document.querySelector('.setup-view').scrollHeight;
      }, 500);
      // The Support page polled with an unchanged status: the card's signature short-cut against one
      // serialisation of the same status.
      updateStatusSnapshot = {
        ok: true, state: 'available', current_version: '1.31.0.0', latest_version: '1.32.0', platform: 'linux',
        checked_at: '2026-03-07T14:05:09Z', released_at: '2026-03-01T09:00:00Z', size_bytes: 1572864, sha256: 'ab'.repeat(32),
      };
      setRoute('support');
      renderSupportUpdates();
      const supportUnchanged = time(() => renderSupportUpdates(), 5000);
      const supportSerialise = time(() => JSON.stringify(updateStatusSnapshot).length, 5000);
      return {
        newEntry, redrawAll, statuses, rebuild, claims, settingsDraw, settingsWrite, setupRedraw, setupView,
        supportUnchanged, supportSerialise,
      };
    });
    await opened.close();
    const staticDir = path.join(__dirname, '../../static');
    const files = [
      ['app.js', appScriptPath()],
      ['styles.css', path.join(staticDir, 'styles.css')],
    ];
    console.log('[frontend] page load to rail and view drawn, median of ' + LOADS + ': ' + median(loads).toFixed(1) + ' ms (goal <= 150 ms)');
    console.log('[frontend] renderRail, 40 automations, redrawn: ' + inPage.rail.toFixed(4) + ' ms (goal <= 1 ms)');
    console.log('[frontend] renderRail, 40 automations, markup unchanged: ' + inPage.railUnchanged.toFixed(4) + ' ms (goal <= 1 ms)');
    console.log('[frontend] dispatchUiAction through a 30-deep tree: ' + inPage.dispatch.toFixed(4) + ' ms (goal <= 1 ms)');
    console.log(
      '[frontend] one new entry on a 200-entry log, search active: ' + pages.newEntry.toFixed(4) + ' ms; redrawing the 200 rows: ' +
        pages.redrawAll.toFixed(4) + ' ms; ratio ' + (pages.newEntry / pages.redrawAll).toFixed(3) + ' (goal <= 0.25)'
    );
    console.log(
      '[frontend] renderAutomationStatuses, 14 automations: ' + pages.statuses.toFixed(4) + ' ms; renderAutomations: ' +
        pages.rebuild.toFixed(4) + ' ms; ratio ' + (pages.statuses / pages.rebuild).toFixed(3) + ' (goal <= 0.5)'
    );
    console.log('[frontend] renderClaims, 200 log entries, 10 claims, 30 purchases grouped: ' + pages.claims.toFixed(4) + ' ms (reported)');
    console.log(
      '[frontend] renderGlobalSettings, 13 keys, 40 unknown keys, 64 devices: ' + pages.settingsDraw.toFixed(4) + ' ms; the same markup written: ' +
        pages.settingsWrite.toFixed(4) + ' ms; ratio ' + (pages.settingsDraw / pages.settingsWrite).toFixed(3) + ' (goal <= 2)'
    );
    console.log(
      '[frontend] Setup redraw (renderOnboardingIfActive): ' + pages.setupRedraw.toFixed(4) + ' ms; renderActiveView alone: ' +
        pages.setupView.toFixed(4) + ' ms; ratio ' + (pages.setupRedraw / pages.setupView).toFixed(3) + ' (goal <= 1.2)'
    );
    console.log(
      '[frontend] renderSupportUpdates, status unchanged: ' + pages.supportUnchanged.toFixed(5) + ' ms; JSON.stringify of the status: ' +
        pages.supportSerialise.toFixed(5) + ' ms; ratio ' + (pages.supportUnchanged / pages.supportSerialise).toFixed(3) + ' (goal <= 3)'
    );
    for (const [name, file] of files) {
      console.log('[frontend] ' + name + ': ' + fs.statSync(file).size + ' bytes raw, ' + brotli(file) + ' bytes Brotli');
    }
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
