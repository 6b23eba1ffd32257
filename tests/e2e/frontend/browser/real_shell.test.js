// The page on the shell's own road: shell_test_server with the program's front-end table, the real page
// API as the init script and the shell's test dispatcher (every command answered with its name, but
// get_app_info left unhandled, so the shell refuses it as not found).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('../support/test_access.js');
const { CHROMIUM_ARGS } = require('../support/browser.js');
const { startShellServer } = require('../../shell/support/shell_server.js');

let server;
let browser;
test.before(async () => {
  server = await startShellServer(['--assets', 'program', '--decline', 'get_app_info']);
  browser = await launchChromium(CHROMIUM_ARGS);
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

test('under the real page API: connected, a command the back-end lacks leaves the version pending', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(120000);
    const pageErrors = [];
    const warnings = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'warning') warnings.push(message.text());
    });
    await page.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (event) => {
        (window.__violations = window.__violations || []).push(event.violatedDirective + ' ' + event.blockedURI);
      });
    });
    await page.addInitScript({ content: server.initScript });
    await page.goto(server.origin + '/index.html');

    assert.equal(await page.evaluate(() => window.transport.IS_SHELL), true);
    await page.waitForFunction(() => document.getElementById('ws-label').textContent === 'Connected');
    assert.equal(await page.evaluate(() => logEntries.some((entry) => entry.message === 'Connected to backend')), true);
    // Replies come in any order: wait for the application information's refusal itself.
    const refusal = 'Failed to fetch app info: Command get_app_info not found';
    while (!warnings.includes(refusal)) await page.waitForEvent("console");
    assert.equal(await page.textContent('#app-version'), '…');
    assert.equal(await page.textContent('#rail-build'), 'build … · local');
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
  } finally {
    await context.close();
  }
});
