// The Support page in headless Chromium over the program's own table and the stub page API: the page's
// cards, the report flow from typing to the receipt with held replies, the errors in the feedback line, the
// Updates card and its disclosure across polls, the diagnostics copy, and server texts that stay text.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');

let session;
test.before(async () => {
  session = await launchBrowser({ road: 'shell' });
});
test.after(async () => {
  if (session) await session.close();
});

const ONE_PIXEL_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const DRAFT = {
  ok: true,
  can_send: true,
  draft_id: '0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405162',
  report: { client_report_id: '0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405162', description: 'The gems stay.' },
  warnings: ['Application log unavailable; Activity Log is included.'],
  attachments: [{ name: 'activity_log', bytes: 1500 }],
  screenshot: ONE_PIXEL_PNG,
};
const RECEIPT = {
  ok: true,
  receipt: {
    report_id: 'QX-0123ABCD',
    received_at: '2026-03-07T14:05:09Z',
    retention_until: '2026-06-05T00:00:00+02:00',
    attachments: ['activity_log', 'app_log'],
  },
};
const AVAILABLE = {
  ok: true,
  state: 'available',
  current_version: '1.31.0.0',
  latest_version: '1.32.0',
  platform: 'linux',
  released_at: '2026-03-01T09:00:00Z',
  size_bytes: 1572864,
  sha256: 'ab'.repeat(32),
};

async function withSupport(replies, body) {
  const opened = await openPage(session, {
    clock: true,
    stub: { replies: Object.assign({ get_update_status: { value: { ok: true, state: 'up_to_date', platform: 'linux' } } }, replies) },
    beforeLoad: (page) => page.addInitScript(() => window.localStorage.setItem('corvane.activeRoute', 'support')),
  });
  try {
    await opened.page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized);
    await opened.page.waitForSelector('#support-report-card');
    await body(opened.page);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const text = (page, selector) => page.textContent(selector);
const feedback = (page) => page.textContent('#support-report-feedback');
const stub = (page, call) => page.evaluate(call);
const shot = (page, name) => page.screenshot({ path: path.join(outputDir(), 'support-' + name + '.png'), fullPage: true });

test('the page and its cards', async () => {
  await withSupport({}, async (page) => {
    assert.equal(await text(page, '.page-title'), 'Support');
    assert.equal(await text(page, '.page-subtitle'), 'Get help, check for updates, and share details about a problem.');
    const titles = await page.$$eval('.card-title', (nodes) => nodes.map((node) => node.textContent));
    for (const title of ['Report a bug', 'How can we help?', 'App status', 'Updates', 'Troubleshooting'])
      assert.ok(titles.includes(title), title);
    assert.equal(await text(page, '#support-device'), 'Automatic selection');
    assert.equal(await text(page, '#support-engine'), 'Stopped');
    assert.equal(await page.$eval('#support-diagnostics', (node) => node.open), false);
    assert.match(await text(page, '#diagnostics-summary'), /^app {10}Corvane 1\.31\.0\.0 raw=1\.31\.0\+0/);
    const routes = await page.$$eval('.support-tool', (nodes) => nodes.map((node) => node.getAttribute('data-route')));
    assert.deepEqual(routes, ['log', 'onboarding']);
    await page.click('.support-tool[data-route="log"]');
    await page.waitForSelector('.activity-log-view');
  });
});

test('the report flow: typing kept, review, send and a new report', async () => {
  const replies = { prepare_support_report: { hold: true }, send_support_report: { hold: true } };
  await withSupport(replies, async (page) => {
    assert.equal(await page.isDisabled('#support-report-email'), true);
    await page.fill('#support-report-description', 'The gems stay.');
    await page.check('#support-report-contact');
    assert.equal(await page.isDisabled('#support-report-email'), false);
    await page.fill('#support-report-email', 'ana@example.com');
    await page.check('#support-report-screenshot');
    await page.click('[data-action="prepare-support-report"]');
    await page.waitForFunction(() => window.__stubPageApi.heldCount('prepare_support_report') === 1);
    assert.equal(await text(page, '[data-action="prepare-support-report"]'), 'Preparing…');
    assert.equal(await page.isDisabled('[data-action="prepare-support-report"]'), true);
    assert.equal(await feedback(page), 'Collecting diagnostics…');
    const sent = await stub(page, () => window.__stubPageApi.calls.find((call) => call.command === 'prepare_support_report'));
    assert.equal(sent.args.input.description, 'The gems stay.');
    assert.equal(sent.args.input.contact_email, 'ana@example.com');
    assert.equal(sent.args.input.screenshot, true);
    assert.equal(sent.args.input.health, true);

    await page.evaluate((draft) => window.__stubPageApi.release('prepare_support_report', draft), DRAFT);
    await page.waitForSelector('.support-review');
    assert.equal(await text(page, '.support-review h3'), 'Ready to send');
    assert.equal(await text(page, '.support-attachments li'), 'Activity Log · 2 KB');
    assert.match(await text(page, '.support-review'), /Application log unavailable; Activity Log is included\./);
    assert.equal(await page.getAttribute('.support-review img', 'alt'), 'Game screenshot attached to this report');
    assert.equal(await text(page, '.support-review-report pre'), JSON.stringify(DRAFT.report, null, 2));
    assert.equal(
      await feedback(page),
      'Review the attachments, then send your report. Nothing has been uploaded yet. This draft is kept until you edit it or close Corvane.',
    );
    assert.equal(await page.isDisabled('#support-report-description'), true);

    await page.click('[data-action="send-support-report"]');
    await page.waitForFunction(() => window.__stubPageApi.heldCount('send_support_report') === 1);
    assert.equal(await text(page, '[data-action="send-support-report"]'), 'Working…');
    await page.evaluate(() => sendSupportReport());
    assert.equal(await stub(page, () => window.__stubPageApi.commands().filter((name) => name === 'send_support_report').length), 1);
    const send = await stub(page, () => window.__stubPageApi.calls.find((call) => call.command === 'send_support_report'));
    assert.deepEqual(send.args, { draftId: DRAFT.draft_id });
    await page.evaluate((receipt) => window.__stubPageApi.release('send_support_report', receipt), RECEIPT);
    await page.waitForSelector('.support-receipt');
    assert.equal(await text(page, '.support-receipt p'), 'Report sent. Your reference is QX-0123ABCD.');
    assert.equal(
      await text(page, '.support-receipt .support-note'),
      'Received attachments: Activity Log, Application log. Retained until 2026-06-05.',
    );
    assert.equal(await feedback(page), 'Thank you. Keep the report reference for follow-up.');
    await shot(page, 'receipt');

    await page.click('[data-action="edit-support-report"]');
    assert.equal(await page.inputValue('#support-report-description'), '');
    assert.equal(await page.isChecked('#support-report-contact'), false);
    assert.equal(await feedback(page), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'support-report-description');
  });
});

test('edit keeps the typed fields; a receipt without attachments or date', async () => {
  const bare = { ok: true, receipt: { report_id: 'QX-0123ABCD', attachments: [] } };
  await withSupport({ prepare_support_report: { value: DRAFT }, send_support_report: { value: bare } }, async (page) => {
    await page.fill('#support-report-description', 'Kept text');
    await page.click('[data-action="prepare-support-report"]');
    await page.waitForSelector('.support-review');
    await page.click('[data-action="edit-support-report"]');
    assert.equal(await page.inputValue('#support-report-description'), 'Kept text');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'support-report-description');
    await page.click('[data-action="prepare-support-report"]');
    await page.waitForSelector('.support-review');
    await page.click('[data-action="send-support-report"]');
    await page.waitForSelector('.support-receipt');
    assert.equal(await text(page, '.support-receipt .support-note'), 'Received attachments: none.');
  });
});

test('errors in the feedback line, and successes', async () => {
  const rows = [
    [{ prepare_support_report: { value: { ok: false, error: { code: 'capture_failed' } } } }, null,
      'Couldn’t capture the selected device. Reconnect it or turn off the screenshot option.'],
    [{ prepare_support_report: { reject: 'gone' } }, null, 'Couldn’t prepare the report. Check the app connection and try again.'],
    [{ send_support_report: { value: { ok: false, error: { code: 'rate_limited', retry_after_seconds: 30 } } } }, 'send',
      'The server is temporarily limiting requests. Wait before retrying, or save the report file. Try again in 30 seconds.'],
    [{ send_support_report: { reject: 'gone' } }, 'send',
      'Couldn’t confirm delivery. Retry Send report with this same draft to avoid duplicates, or save the report file.'],
    [{ save_support_report: { value: { cancelled: true, ok: false } } }, 'save', 'Save cancelled. Your draft is still ready.'],
    [{ save_support_report: { reject: 'gone' } }, 'save', 'Couldn’t save the report. Try another location.'],
    [{ save_support_report: { value: { ok: true } } }, 'save', 'Report saved. You can attach the file when contacting support.'],
  ];
  for (const [replies, action, expected] of rows) {
    await withSupport(Object.assign({ prepare_support_report: { value: DRAFT } }, replies), async (page) => {
      await page.fill('#support-report-description', 'x');
      await page.click('[data-action="prepare-support-report"]');
      if (action) {
        await page.waitForSelector('.support-review');
        await page.click('[data-action="' + action + '-support-report"]');
      }
      await page.waitForFunction((wanted) => document.getElementById('support-report-feedback').textContent === wanted, expected);
      const errorStyle = await page.$eval('#support-report-feedback', (node) => node.classList.contains('support-text-error'));
      assert.equal(errorStyle, !/^(Save cancelled|Report saved)/.test(expected), expected);
    });
  }
});

test('the Updates card: buttons by state, the download, the disclosure across polls', async () => {
  await withSupport({ get_update_status: { value: AVAILABLE }, open_update_download: { hold: true } }, async (page) => {
    await page.waitForSelector('#support-update-download');
    assert.equal(await text(page, '.support-update-detail'), 'Corvane 1.32.0 is available. Download the Linux AppImage when you’re ready.');
    assert.ok(await page.isVisible('#support-update-dismiss'));
    const list = await page.$$eval('.support-version-list dt', (nodes) => nodes.map((node) => node.textContent));
    assert.deepEqual(list, ['Installed', 'Latest release', 'Last checked']);
    assert.equal(await page.textContent('.support-version-list dd:last-of-type'), 'Not checked yet');

    await page.click('#support-update-download');
    assert.equal(await text(page, '#support-download-feedback'), 'Opening download…');
    assert.equal(await page.isDisabled('#support-update-download'), true);
    await stub(page, () => window.__stubPageApi.release('open_update_download', { ok: true }));
    await page.waitForFunction(() => document.getElementById('support-download-feedback').textContent === 'Download opened in your browser.');
    assert.equal(await page.isDisabled('#support-update-download'), false);

    await page.click('#support-release-summary');
    const signature = await page.getAttribute('#updates-card', 'data-signature');
    await page.evaluate((status) => applyUpdateStatus(status), AVAILABLE);
    assert.equal(await page.getAttribute('#updates-card', 'data-signature'), signature);
    assert.equal(await page.$eval('.support-release-details', (node) => node.open), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'support-release-summary');
    assert.match(await text(page, '.support-release-details'), /Download size: 1\.5 MB/);

    // Dismissed: no header notice, the card keeps "Download update" without "Hide reminder".
    await page.evaluate((status) => applyUpdateStatus(Object.assign({}, status, { dismissed_version: '1.32.0' })), AVAILABLE);
    assert.equal(await page.$eval('.support-release-details', (node) => node.open), true);
    assert.equal(await page.isVisible('#support-update-dismiss'), false);
    assert.ok(await page.isVisible('#support-update-download'));
    assert.equal(await page.evaluate(() => isUpdateNoticeVisible()), false);
    assert.equal(await text(page, '.support-update-detail'), 'Corvane 1.32.0 is available. The update reminder is hidden for now.');

    await page.evaluate(() => applyUpdateStatus({ state: 'checking' }));
    assert.equal(await text(page, '#support-update-check'), ' Checking…');
    assert.equal(await page.isDisabled('#support-update-check'), true);
  });
});

test('copying the diagnostics, and a refused clipboard', async () => {
  await withSupport({}, async (page) => {
    await page.evaluate(() => {
      window.__copied = [];
      window.copyText = (value) =>
        new Promise((resolve, reject) => {
          window.__copied.push(value);
          window.__finishCopy = (ok) => (ok ? resolve() : reject(new Error('refused')));
        });
    });
    await page.click('#support-copy-btn');
    assert.equal(await text(page, '#support-copy-btn'), ' Copying…');
    assert.equal(await page.isDisabled('#support-copy-btn'), true);
    assert.equal(await page.getAttribute('#support-copy-btn', 'aria-busy'), 'true');
    await page.evaluate(() => window.__finishCopy(true));
    await page.waitForFunction(() => !document.getElementById('support-copy-btn').disabled);
    assert.equal(await text(page, '#support-copy-feedback'), 'Diagnostics copied. Paste them into your support message.');
    assert.equal(await page.evaluate(() => window.__copied[0]), await text(page, '#diagnostics-summary'));
    await page.click('#support-copy-btn');
    await page.evaluate(() => window.__finishCopy(false));
    await page.waitForFunction(() => !document.getElementById('support-copy-btn').disabled);
    assert.equal(
      await text(page, '#support-copy-feedback'),
      'Couldn’t copy diagnostics. Expand Technical diagnostics to select and copy the text.',
    );
    assert.equal(await page.$eval('#support-copy-feedback', (node) => node.classList.contains('support-text-error')), true);
  });
});

test('server texts stay text', async () => {
  const hostile = Object.assign({}, DRAFT, {
    warnings: ['<img src=x onerror="window.__ran=1">'],
    report: { description: '<script>window.__ran=2</script>' },
  });
  const status = Object.assign({}, AVAILABLE, { latest_version: '<b>9</b>', error: { message: '<i>x</i>' } });
  await withSupport({ prepare_support_report: { value: hostile }, get_update_status: { value: status } }, async (page) => {
    await page.fill('#support-report-description', 'x');
    await page.click('[data-action="prepare-support-report"]');
    await page.waitForSelector('.support-review');
    assert.match(await text(page, '.support-review'), /<img src=x onerror="window.__ran=1">/);
    assert.equal(await page.$$eval('.support-review img', (nodes) => nodes.length), 1);  // the screenshot alone
    assert.equal(await page.$$eval('#updates-card b', (nodes) => nodes.length), 0);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
  });
});
