// Headless Chromium for the page tests: Debian's /usr/bin/chromium through playwright-core (no browser
// download), a fresh temporary profile per launch, a fresh context per page.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { launchChromium } = require('./test_access.js');
const { startPageServer } = require('./page_server.js');
const { startShellServer } = require('../../shell/support/shell_server.js');

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];
// How long a stream test's wait for its event may take before it fails: a two-core machine that builds the
// sanitizer configuration beside the suite is that slow; each wait ends as soon as its event comes.
const LOADED_MACHINE_WAIT_MS = 240000;
const STUB_SOURCE = fs.readFileSync(path.join(__dirname, 'stub_page_api.js'), 'utf8');

// Replies the page's start-up finds by default: the application information, and settings of a finished
// setup (fresh settings would send the page from the dashboard to Setup on their first fetch).
const APP_INFO = { name: 'Corvane', version: '1.31.0.0', display: 'v1.31.0.0', raw: '1.31.0+0' };
const SETUP_DONE_SETTINGS = { 'onboarding.completed': true };

// options.road: "shell" serves the program's own front-end table from shell_test_server's http road
// (the shell's answers and security policy); otherwise the tests' page server, which also serves the
// tests' own scripts under /fixtures/.
async function launchBrowser(options) {
  const road = (options && options.road) || 'page';
  const browser = await launchChromium(CHROMIUM_ARGS);
  if (road === 'shell') {
    const shell = await startShellServer(['--assets', 'program']);
    return {
      browser,
      origin: shell.origin,
      async close() {
        await browser.close();
        await shell.close();
      },
    };
  }
  const server = await startPageServer();
  return {
    browser,
    origin: server.origin,
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
    },
  };
}

// Opens the page. options: stub (false for no page API, else the stub's options), viewport, timezoneId
// (default "UTC"), clock (install the Playwright clock first), spies ({name: value returned}), beforeLoad (an
// async function of the page), path.
async function openPage(session, options) {
  const settings = options || {};
  // Drawn dates follow the context's time zone, not the machine's.
  const context = await session.browser.newContext({ viewport: settings.viewport || { width: 1200, height: 900 }, timezoneId: settings.timezoneId || 'UTC' });
  const page = await context.newPage();
  // A busy machine (the whole suite runs in parallel) can be slow; nothing here measures time.
  page.setDefaultTimeout(120000);
  const record = { pageErrors: [], console: [], violations: [] };
  page.on('pageerror', (error) => record.pageErrors.push(error.message));
  page.on('console', (message) => record.console.push({ type: message.type(), text: message.text() }));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      (window.__violations = window.__violations || []).push(event.violatedDirective + ' ' + event.blockedURI);
    });
  });
  // Spies replace page functions once app.js has run and before start-up does (this listener comes first).
  await page.addInitScript((spies) => {
    window.__spyCalls = {};
    window.__spy = (name, returned) => {
      window.__spyCalls[name] = [];
      window[name] = (...args) => {
        window.__spyCalls[name].push({
          length: args.length,
          args: args.map((arg) => {
            try {
              return arg === undefined ? null : JSON.parse(JSON.stringify(arg));
            } catch (error) {
              return String(arg);
            }
          }),
        });
        return returned;
      };
    };
    document.addEventListener('DOMContentLoaded', () => {
      for (const name of Object.keys(spies)) window.__spy(name, spies[name]);
    });
  }, Object.fromEntries(Object.entries(settings.spies || {}).map(([name, value]) => [name, value === undefined ? null : value])));
  if (settings.stub !== false) {
    const stubOptions = Object.assign({}, settings.stub || {});
    stubOptions.replies = Object.assign({ get_app_info: { value: APP_INFO }, get_settings: { value: SETUP_DONE_SETTINGS } }, stubOptions.replies || {});
    await page.addInitScript({ content: STUB_SOURCE + '\ninstallStubPageApi(window, ' + JSON.stringify(stubOptions) + ');' });
  }
  if (settings.clock) {
    // Time stands still from the start: timers fire only when a test runs the clock.
    await page.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
    await page.clock.pauseAt(new Date('2026-03-01T10:01:00Z'));
  }
  if (settings.beforeLoad) await settings.beforeLoad(page, context);
  await page.goto(session.origin + (settings.path || '/index.html'));
  return { page, context, record, close: () => context.close() };
}

const outputDir = () => {
  const dir = process.env.CORVANE_TEST_OUTPUT || path.join(__dirname, '../../../../build/dev/tests/e2e/frontend/output');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
};

module.exports = { launchBrowser, openPage, outputDir, APP_INFO, CHROMIUM_ARGS, LOADED_MACHINE_WAIT_MS };
