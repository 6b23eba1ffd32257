// Page helpers in headless Chromium: delegated actions, error reporting, the confirmation dialog, outside
// links, the clipboard fallback and on-demand scripts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openPage } = require('../support/browser.js');

let session;
let opened;
let page;
test.before(async () => {
  session = await launchBrowser();
  opened = await openPage(session, {});
  page = opened.page;
});
test.after(async () => {
  if (opened) await opened.close();
  if (session) await session.close();
});

// Fresh log and markup for each case; the page itself stays loaded.
async function reset(markup) {
  await page.evaluate((html) => {
    logEntries.length = 0;
    window.__seen = [];
    document.getElementById('view-root').innerHTML = html || '';
  }, markup);
}

test('dispatch: clicks stop at the first action, changes reach every ancestor, text nodes count as their parent', async () => {
  await reset(
    '<div data-action="set-route" data-route="outer"><button type="button" id="b" data-action="toggle-settings" data-automation="a">' +
      '<span id="s">label</span></button></div>' +
      '<div data-action="global-settings-draft" id="draft"><input id="f" data-action="update-automation-setting" data-automation="n" data-setting="k"></div>'
  );
  const seen = await page.evaluate(() => {
    const calls = [];
    window.setRoute = (route) => calls.push(['setRoute', route]);
    window.toggleSettings = (name) => calls.push(['toggleSettings', name]);
    window.rememberGlobalDraft = (event) => calls.push(['rememberGlobalDraft', event.type]);
    window.updateAutomationSetting = (name, key, element) => calls.push(['updateAutomationSetting', name, key, element.id]);
    document.getElementById('s').click();
    const text = document.getElementById('s').firstChild;
    dispatchUiAction({ type: 'click', target: text });
    const field = document.getElementById('f');
    field.dispatchEvent(new Event('change', { bubbles: true }));
    dispatchUiAction({ type: 'keydown', target: field });
    return calls;
  });
  assert.deepEqual(seen, [
    ['toggleSettings', 'a'],
    ['toggleSettings', 'a'],
    ['updateAutomationSetting', 'n', 'k', 'f'],
    ['rememberGlobalDraft', 'change'],
  ]);
});

test('error reporting: once per text, cut to 400, uncaught errors and rejections', async () => {
  await reset('<button type="button" id="t" data-action="t"></button>');
  const entries = await page.evaluate(async () => {
    UI_ACTIONS.click.t = () => {
      throw new Error('boom');
    };
    document.getElementById('t').click();
    document.getElementById('t').click();
    UI_ACTIONS.click.t = () => Promise.reject('x'.repeat(500));
    document.getElementById('t').click();
    await new Promise((done) => setTimeout(done, 0));
    delete UI_ACTIONS.click.t;
    // The log holds the newest entry first: oldest first here.
    return logEntries.map((entry) => [entry.message, entry.className]).reverse();
  });
  assert.deepEqual(entries[0], ['Action "t" failed: boom', 'event-engine']);
  assert.equal(entries.length, 2);
  assert.equal(entries[1][0].length, 400);
  assert.ok(entries[1][0].startsWith('Action "t" failed: xxx'));

  await reset();
  await page.evaluate(() => {
    setTimeout(() => {
      throw new Error('x');
    }, 0);
    Promise.reject(new Error('y'));
    Promise.reject('');
    Promise.reject();
  });
  await page.waitForFunction(() => logEntries.length >= 4);
  const messages = await page.evaluate(() => logEntries.map((entry) => entry.message).sort());
  assert.deepEqual(messages, [
    'Unexpected error: x',
    'Unhandled promise rejection: Command failed',
    'Unhandled promise rejection: unknown reason',
    'Unhandled promise rejection: y',
  ]);
});

test('the confirmation dialog', async (t) => {
  await reset('<button type="button" id="opener">open</button>');
  const open = (options) =>
    page.evaluate((given) => {
      document.getElementById('opener').focus();
      window.__answer = confirmDialog(given);
      return document.querySelectorAll('dialog.confirm-dialog[open]').length;
    }, options);
  const answer = () => page.evaluate(() => window.__answer);
  const afterwards = () =>
    page.evaluate(() => ({ dialogs: document.querySelectorAll('dialog').length, focus: document.activeElement.id }));

  for (const [name, close] of [
    ['Escape', () => page.keyboard.press('Escape')],
    ['backdrop', () => page.mouse.click(5, 5)],
    ['Cancel', () => page.click('.confirm-dialog [data-confirm="cancel"]')],
    ['Confirm', () => page.click('.confirm-dialog [data-confirm="confirm"]')],
  ]) {
    await t.test(name, async () => {
      assert.equal(await open({ title: 'Delete?' }), 1);
      await close();
      assert.equal(await answer(), name === 'Confirm');
      assert.deepEqual(await afterwards(), { dialogs: 0, focus: 'opener' });
    });
  }

  await t.test('a click inside stops there; Tab stays inside; texts are escaped', async () => {
    await page.evaluate(() => {
      window.__clicked = 0;
      UI_ACTIONS.click['probe-action'] = () => (window.__clicked += 1);
    });
    await open({ title: '<b>x</b>', message: 'm', confirmLabel: 'Go', danger: true });
    const facts = await page.evaluate(() => {
      const dialog = document.querySelector('.confirm-dialog');
      dialog.querySelector('[data-confirm="confirm"]').setAttribute('data-action', 'probe-action');
      return {
        className: dialog.className,
        title: dialog.querySelector('#confirm-dialog-title').textContent,
        bold: dialog.querySelectorAll('b').length,
        labelledBy: dialog.getAttribute('aria-labelledby'),
        describedBy: dialog.getAttribute('aria-describedby'),
        confirm: dialog.querySelector('[data-confirm="confirm"]').className,
        focused: document.activeElement.getAttribute('data-confirm'),
      };
    });
    assert.deepEqual(facts, {
      className: 'confirm-dialog confirm-dialog-danger',
      title: '<b>x</b>',
      bold: 0,
      labelledBy: 'confirm-dialog-title',
      describedBy: 'confirm-dialog-message',
      confirm: 'btn btn-danger',
      focused: 'confirm',
    });
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-confirm')), 'cancel');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-confirm')), 'confirm');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-confirm')), 'confirm');
    await page.click('.confirm-dialog [data-confirm="confirm"]');
    assert.equal(await answer(), true);
    assert.equal(await page.evaluate(() => window.__clicked), 0);
    await page.evaluate(() => delete UI_ACTIONS.click['probe-action']);
  });

  await t.test('without modal dialogs the browser confirmation asks', async () => {
    const asked = await page.evaluate(async () => {
      const questions = [];
      const original = HTMLDialogElement.prototype.showModal;
      const originalConfirm = window.confirm;
      HTMLDialogElement.prototype.showModal = undefined;
      window.confirm = (text) => (questions.push(text), true);
      try {
        const results = [await confirmDialog({ title: 't', message: 'm' }), await confirmDialog({ title: 'only' })];
        return { questions, results };
      } finally {
        HTMLDialogElement.prototype.showModal = original;
        window.confirm = originalConfirm;
      }
    });
    assert.deepEqual(asked, { questions: ['t\n\nm', 'only'], results: [true, true] });
  });
});

test('outside links open only over http and https, failures are logged', async () => {
  const cases = [
    ['ftp://x', null, []],
    ['javascript:alert(1)', null, []],
    [' https://x', null, []],
    ['HTTPS://a.example', { value: { ok: true } }, []],
    ['HTTPS://a.example', { value: { ok: false, error: { message: 'm' } } }, ['Couldn’t open link HTTPS://a.example: m']],
    ['HTTPS://a.example', { value: { ok: false } }, ['Couldn’t open link HTTPS://a.example: Link unavailable']],
    ['HTTPS://a.example', { reject: 'r' }, ['Couldn’t open link HTTPS://a.example: r']],
  ];
  for (const [url, reply, logged] of cases) {
    await reset();
    const result = await page.evaluate(
      async ([address, entry]) => {
        const stub = window.__stubPageApi;
        stub.calls.length = 0;
        if (entry) stub.setReply('open_external_url', entry);
        await openExternalUrl(address);
        return { calls: stub.calls.map((call) => [call.command, call.args]), log: logEntries.map((e) => e.message), classes: logEntries.map((e) => e.className) };
      },
      [url, reply]
    );
    assert.deepEqual(result.calls, reply ? [['open_external_url', { url }]] : [], url);
    assert.deepEqual(result.log, logged, url);
    assert.ok(result.classes.every((name) => name === 'event-engine'));
  }
});

test('copyText without a clipboard falls back to the copy command and cleans up', async () => {
  const outcome = await page.evaluate(async () => {
    const clipboard = Object.getOwnPropertyDescriptor(Navigator.prototype, 'clipboard');
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    const original = document.execCommand;
    const results = [];
    try {
      document.execCommand = () => false;
      await copyText('a').then(
        () => results.push('resolved'),
        (error) => results.push(error.message)
      );
      document.execCommand = () => {
        throw new Error('no');
      };
      await copyText('b').then(
        () => results.push('resolved'),
        (error) => results.push(error.message)
      );
      let copied = null;
      document.execCommand = () => ((copied = document.querySelector('textarea').value), true);
      await copyText(null).then(() => results.push('resolved:' + JSON.stringify(copied)));
    } finally {
      document.execCommand = original;
      delete navigator.clipboard;
      if (clipboard) Object.defineProperty(Navigator.prototype, 'clipboard', clipboard);
    }
    return { results, areas: document.querySelectorAll('textarea').length };
  });
  assert.deepEqual(outcome, { results: ['Clipboard unavailable', 'Clipboard unavailable', 'resolved:""'], areas: 0 });
});

test('loadScriptOnce shares one request and tries a failed script again', async () => {
  const requests = [];
  page.on('request', (request) => {
    const pathname = new URL(request.url()).pathname;
    if (pathname === '/fixtures/probe.js' || pathname === '/missing.js') requests.push(pathname);
  });
  const outcome = await page.evaluate(async () => {
    const first = loadScriptOnce('/fixtures/probe.js');
    const second = loadScriptOnce('/fixtures/probe.js');
    const same = first === second;
    await first;
    await loadScriptOnce('/fixtures/probe.js');
    const errors = [];
    await loadScriptOnce('/missing.js').catch((error) => errors.push(error.message));
    await loadScriptOnce('/missing.js').catch((error) => errors.push(error.message));
    return { same, errors, runs: window.__probeRuns };
  });
  assert.deepEqual(outcome, { same: true, errors: ['Couldn’t load /missing.js', 'Couldn’t load /missing.js'], runs: 1 });
  assert.deepEqual(requests, ['/fixtures/probe.js', '/missing.js', '/missing.js']);
});
