// Headless Chromium for the bridge tests: Debian's /usr/bin/chromium through playwright-core, a
// fresh profile per launch, rebind.test resolving to 127.0.0.1 (the DNS rebinding case).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

async function launchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--host-resolver-rules=MAP rebind.test 127.0.0.1',
    ],
  });
  return {
    context,
    async newPage() {
      const page = await context.newPage();
      page.setDefaultTimeout(120000);
      const record = { console: [], pageErrors: [] };
      page.on('console', (message) => record.console.push({ type: message.type(), text: message.text() }));
      page.on('pageerror', (error) => record.pageErrors.push(error.message));
      return { page, record };
    },
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { launchChromium };
