// The back-end road of the page tests: app_test_server (the program's start-up over the simulated device, the
// real page API and the real profile commands) with pull rules that hand out a save and a tool export, and a
// fresh browser context of headless Chromium on its page. The Chromium is one per test file, launched by the
// first road and closed after the file's tests: a context shares no storage, cookies or cache with another.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const { launchChromium } = require('./test_access.js');
const { CHROMIUM_ARGS } = require('./browser.js');
const { startAppServer } = require('./app_server.js');
const { loadPageScript } = require('./load_app.js');

// A temporary folder with the files the simulated device hands out for its save and its tool export; the
// test may rewrite the export between refreshes.
function deviceFiles(save, exportText) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-profile-'));
  const savePath = path.join(dir, 'playerInfo.dat');
  const exportPath = path.join(dir, 'tool_export.json');
  fs.writeFileSync(savePath, save);
  const rules = [{ argv: ['**', 'pull', '*playerInfo.dat', '*'], write_file: { arg: -1, file: savePath } }];
  if (exportText !== null) {
    fs.writeFileSync(exportPath, exportText);
    rules.push({ argv: ['**', 'pull', '*tool_export.json', '*'], write_file: { arg: -1, file: exportPath } });
  }
  return {
    rules,
    setExport: (text) => fs.writeFileSync(exportPath, text),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}
// Bytes that are no gzip member: what an encrypted save looks like to the decoder.
const ENCRYPTED_SAVE = Buffer.from('not a gzip member: the game encrypted this save');

let launched = null;
const fileBrowser = () => {
  if (!launched) launched = launchChromium(CHROMIUM_ARGS);
  return launched;
};
test.after(async () => {
  if (launched) await (await launched).close();
});

// Runs `run(page, record, server)` on a fresh server and a fresh browser context; record.pageErrors collects page
// errors and window.__violations the page's security-policy violations.
async function onBackend(files, run) {
  const server = await startAppServer({ rules: files.rules, settings: { 'onboarding.completed': true } });
  const browser = await fileBrowser();
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, timezoneId: 'UTC' });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(120000);
    const record = { pageErrors: [] };
    page.on('pageerror', (error) => record.pageErrors.push(error.message));
    await page.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (event) => (window.__violations = window.__violations || []).push(event.violatedDirective + ' ' + event.blockedURI));
    });
    await page.addInitScript({ content: server.initScript });
    await run(page, record, server);
  } finally {
    await context.close();
    await server.close();
    files.remove();
  }
}

const invoke = (page, command) => page.evaluate((name) => window.corvaneShell.invoke(name, {}), command);
async function settledStatus(page) {
  for (let attempt = 0; attempt < 1200; attempt += 1) {
    const status = await invoke(page, 'get_game_profile');
    if (!status.refreshing) return status;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the game profile never settled');
}
// Loads the page from the server, waits until the first profile refresh has settled, opens the profile route
// and returns that refresh's status.
async function openProfileRoute(page, server) {
  await page.goto(server.origin + '/index.html');
  await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
  const status = await settledStatus(page);
  await page.evaluate(() => setRoute('profile'));
  return status;
}
// The model the page builds from an export text, built here from the same scripts.
const modelFor = (text) => {
  const sdk = loadPageScript('/vendor/towersdk.js').TowerSDK;
  const data = loadPageScript('/profile-data.js', { module: { exports: {} } }).GameProfileData;
  const json = JSON.parse(text);
  return { model: data.build(sdk, sdk.decodeInflatedSave(new TextEncoder().encode(text)), json, { exportedAt: json.ExportedAt, now: Date.now() }), format: data.format, json };
};

module.exports = { deviceFiles, ENCRYPTED_SAVE, onBackend, invoke, settledStatus, openProfileRoute, modelFor };
