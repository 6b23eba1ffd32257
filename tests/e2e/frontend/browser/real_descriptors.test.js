// The automations page over the real descriptors of every automation built: list_automations asked of
// corvane_app_harness (the program's own start-up and commands) at test time, so automations that land
// later join the list; every card and every settings dialog renders with no page error and no unlabelled
// field.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');

// The harness in folders of its own; resolves with the reply of list_automations.
function harnessDescriptors() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-descriptors-'));
  for (const dir of ['home', 'xdg', 'data']) fs.mkdirSync(path.join(root, dir));
  const env = Object.assign({}, process.env, {
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'xdg'),
    XDG_RUNTIME_DIR: path.join(root, 'no-runtime'),
    VANTOR_DATA_DIR: path.join(root, 'data'),
  });
  delete env.VANTOR_ADB;
  delete env.CORVANE_TEST_DIALOGS;
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.CORVANE_APP_HARNESS, [], { env, cwd: root, stdio: ['pipe', 'pipe', 'ignore'] });
    let buffered = '';
    let answered = false;
    child.stdout.on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\n')) >= 0) {
        const line = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        if (!answered && 'reply' in line) {
          answered = true;
          child.stdin.end('close\n');
          resolve(line.reply);
        } else if (!answered && 'rejected' in line) {
          answered = true;
          child.stdin.end('close\n');
          reject(new Error(line.rejected));
        }
      }
    });
    child.on('error', reject);
    child.on('exit', () => {
      fs.rmSync(root, { recursive: true, force: true });
      if (!answered) reject(new Error('the harness ended without a reply'));
    });
    child.stdin.write(JSON.stringify({ call: 'list_automations', args: {} }) + '\n');
  });
}

test('every real automation renders its card and its settings dialog', { skip: !process.env.CORVANE_APP_HARNESS }, async () => {
  const descriptors = await harnessDescriptors();
  assert.ok(Array.isArray(descriptors) && descriptors.length > 0, JSON.stringify(descriptors));
  const session = await launchBrowser({ road: 'shell' });
  try {
    const opened = await openPage(session, { clock: true, stub: { replies: { list_automations: { value: descriptors } } } });
    const { page, record } = opened;
    await page.waitForFunction(() => appInitialized && automationsSnapshot.length > 0);
    for (const descriptor of descriptors) {
      const route = await page.evaluate((name) => {
        for (const key of Object.keys(AUTOMATION_SECTIONS)) {
          if (automationSectionEntries(key).some((entry) => entry.name === name)) return key;
        }
        return null;
      }, descriptor.name);
      assert.ok(route, descriptor.name + ' belongs to no section');
      await page.evaluate((key) => setRoute(key), route);
      const id = await page.evaluate((name) => safeId(name), descriptor.name);
      await page.waitForSelector('#automation-' + id);
      if (!Array.isArray(descriptor.settings) || descriptor.settings.length === 0) continue;
      await page.click('#automation-settings-btn-' + id);
      assert.equal(await page.evaluate(() => document.getElementById('automation-settings-dialog').open), true, descriptor.name);
      // A body that comes after the dialog's first paint (the workshop's) is there after a frame.
      await page.clock.runFor(100);
      const fields = await page.evaluate(() => {
        const dialog = document.getElementById('automation-settings-dialog');
        for (const details of dialog.querySelectorAll('details')) details.open = true;
        const inputs = Array.from(dialog.querySelectorAll('input, select'));
        return {
          count: inputs.length,
          unlabelled: inputs
            .filter((element) => !element.labels.length && !element.getAttribute('aria-label'))
            .map((element) => element.id || element.outerHTML.slice(0, 80)),
          keys: Array.from(dialog.querySelectorAll('[data-setting-key]')).map((element) => element.getAttribute('data-setting-key')),
        };
      });
      assert.deepEqual(fields.unlabelled, [], descriptor.name);
      assert.ok(fields.count > 0, descriptor.name);
      await page.screenshot({ path: path.join(outputDir(), 'real-' + id + '-dialog.png'), fullPage: true });
      await page.keyboard.press('Escape');
    }
    assert.deepEqual(record.pageErrors, []);
    await opened.close();
  } finally {
    await session.close();
  }
});
