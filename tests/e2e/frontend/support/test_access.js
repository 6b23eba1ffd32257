// The tests' road to the page's state (test_access_page.js, run before app.js) for every browser the tests
// launch.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const TEST_ACCESS_SOURCE = fs.readFileSync(path.join(__dirname, 'test_access_page.js'), 'utf8');

// Every page of the browser gets the road before its scripts run.
function withTestAccess(browser) {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...options) => {
    const context = await newContext(...options);
    await context.addInitScript({ content: TEST_ACCESS_SOURCE });
    return context;
  };
  return browser;
}

// Debian's Chromium, headless, through playwright-core (no browser download), with the test road.
async function launchChromium(args) {
  return withTestAccess(await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args }));
}

module.exports = { launchChromium };
