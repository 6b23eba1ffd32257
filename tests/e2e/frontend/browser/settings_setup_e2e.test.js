// The Settings and Setup pages over the whole road: app_test_server with no device stored and rules that
// answer the package list and the screen size, the real page API in headless Chromium. The device list
// offers the simulated device, "Select" stores it, the checks pass, the viewer's first frame completes
// them and "Finish setup" stores the flag.
'use strict';
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('../support/test_access.js');
const { CHROMIUM_ARGS, outputDir } = require('../support/browser.js');
const { startAppServer, makeClip } = require('../support/app_server.js');

const RULES = [
  { argv: ['**', 'shell', 'pm', 'list', 'packages'], stdout: 'package:com.android.settings\npackage:com.TechTreeGames.TheTower\n' },
  { argv: ['**', 'shell', 'wm', 'size'], stdout: 'Physical size: 1080x2400\n' },
];

let server;
let browser;
test.before(async () => {
  const clip = makeClip(path.join(outputDir(), 'setup-clip'), 30, 360, 800, 30, 30);
  server = await startAppServer({ clip: clip.clip, pace: 'pts', after: 'hold', adbDevice: '', rules: RULES });
  browser = await launchChromium(CHROMIUM_ARGS);
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const invoke = (page, command, args) => page.evaluate(([name, values]) => window.corvaneShell.invoke(name, values || {}), [command, args]);
// The device listings the fake adb has answered so far.
const listings = async () => (await server.adbCalls()).filter((argv) => argv.includes('devices')).length;
// The game profile's passes so far: a device reset wakes its worker, whose pass lists the devices
// too (once, for a named device) before it pulls the save.
const profilePasses = async () => (await server.adbCalls()).filter((argv) => argv.some((arg) => arg.endsWith('playerInfo.dat'))).length;
// Waits until the profile worker has no pass under way or asked for.
const profileSettled = async (page) => {
  for (let attempt = 0; attempt < 1200; attempt += 1) {
    if (!(await invoke(page, 'get_game_profile')).refreshing) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the game profile never settled');
};

test('select the simulated device, run the checks, see a frame, finish the setup', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(120000);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.addInitScript({ content: server.initScript });
    await page.goto(server.origin + '/index.html');
    await page.waitForFunction(() => document.getElementById('ws-label').textContent === 'Connected' && settingsLoaded);
    // Fresh settings: the page opened Setup by itself.
    assert.equal(await page.evaluate(() => activeRoute), 'onboarding');

    await page.evaluate(() => setRoute('settings'));
    await page.waitForSelector('.adb-device-row');
    assert.equal(await page.inputValue('#gs-adb_device'), '');
    assert.deepEqual(
      await page.evaluate(() => Array.from(document.querySelectorAll('.adb-device-row')).map((row) => [row.querySelector('.row-title').textContent, row.querySelector('.adb-device-serial').textContent, row.querySelector('button').textContent])),
      [['Simulated Device', 'SIM123', 'Select']],
    );
    await page.click('.adb-device-row button');
    await page.waitForFunction(() => document.getElementById('global-settings-feedback').textContent === 'Device selected: Simulated Device');
    assert.equal((await invoke(page, 'get_settings')).adb_device, 'SIM123');
    await page.waitForFunction(() => !adbDiscoveryRunning && document.querySelector('.adb-device-row button').textContent === 'Selected');

    // Every save names the device: an unchanged one is connected again (the command's own device listing),
    // then the page scans the list once more.
    await profileSettled(page);
    const before = await listings();
    const passesBefore = await profilePasses();
    await page.click('#global-settings-save-btn');
    await page.waitForFunction(() => document.getElementById('global-settings-feedback').textContent === 'Settings saved.');
    await page.waitForFunction(() => !adbDiscoveryRunning);
    await profileSettled(page);
    const afterSave = (await listings()) - before - ((await profilePasses()) - passesBefore);

    await page.evaluate(() => setRoute('onboarding'));
    await page.click('#setup-run-btn');
    await page.waitForFunction(() => setupCheckSnapshot.checkedAt && !setupCheckSnapshot.running);
    const texts = () => page.evaluate(() => Array.from(document.querySelectorAll('.setup-row')).map((row) => [row.className.replace('setup-row setup-row-', ''), row.querySelector('p').textContent]));
    assert.deepEqual(await texts(), [
      ['done', 'Connected to SIM123.'],
      ['done', 'The configured game is installed on this device.'],
      ['done', '1080 × 2400 pixels. Screen size is available.'],
      ['current', 'Open Controls and start the viewer. This check passes when a frame appears.'],
    ]);

    await page.click('#setup-step-4-action');
    assert.equal(await page.evaluate(() => activeRoute), 'controls');
    await page.click('#screen-stream-toggle-btn');
    await page.waitForFunction(() => screenVideoFirstFrameRendered && setupViewerEvidence && setupViewerEvidence.serial === 'SIM123');
    await page.click('#screen-stream-toggle-btn');
    await page.evaluate(() => setRoute('onboarding'));
    assert.deepEqual((await texts())[3], ['done', 'A frame from this device was displayed successfully.']);
    assert.equal(await page.textContent('#setup-progress'), '4 of 4 ready');
    await page.screenshot({ path: path.join(outputDir(), 'setup-e2e-complete.png'), fullPage: true });

    await page.click('#setup-finish-btn');
    await page.waitForFunction(() => activeRoute === 'dashboard');
    const stored = await invoke(page, 'get_settings');
    assert.deepEqual([stored['onboarding.completed'], stored['onboarding.skipped']], [true, false]);
    assert.equal(afterSave, 2, 'an unchanged device: the command lists the devices once, the page scans once');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});
