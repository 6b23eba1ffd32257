// The Controls page over the whole road: app_test_server with the simulated device's stream server (a 360 × 800
// clip, held open), the real page API in headless Chromium. A click, a drag and the navigation keys arrive as the
// control protocol's bytes in the server's `<scenario>.control`; leaving the page ends the server.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('../support/test_access.js');
const { CHROMIUM_ARGS, LOADED_MACHINE_WAIT_MS, outputDir } = require('../support/browser.js');
const { waitForStream } = require('../support/screen_page.js');
const { startAppServer, makeClip } = require('../support/app_server.js');

let server;
let browser;
test.before(async () => {
  // A key frame every 10 frames: frames that pile up while a loaded machine sets the decoder up make the viewer
  // drop its backlog and wait for the next key frame, which a clip of one key frame never sends.
  const clip = makeClip(path.join(outputDir(), 'controls-clip'), 30, 360, 800, 30, 10);
  server = await startAppServer({ clip: clip.clip, pace: 'pts', after: 'hold' });
  browser = await launchChromium(CHROMIUM_ARGS);
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

const hex = (bytes) => Array.from(bytes, (value) => value.toString(16).padStart(2, '0').toUpperCase()).join(' ');
const controlBytes = () => (fs.existsSync(server.controlFile) ? fs.readFileSync(server.controlFile) : Buffer.alloc(0));
// The control messages after `from` bytes: touch messages are 32 bytes, key messages 14.
function messages(from) {
  const bytes = controlBytes().subarray(from);
  const found = [];
  for (let at = 0; at < bytes.length; ) {
    const size = bytes[at] === 2 ? 32 : bytes[at] === 0 ? 14 : bytes.length - at;
    found.push(bytes.subarray(at, at + size));
    at += size;
  }
  return found;
}
// Polls until `ready` holds, every `everyMs` (25 unless told), for up to a loaded machine's margin; the
// assertions after it say what was missing.
async function waitUntil(ready, everyMs) {
  const end = Date.now() + LOADED_MACHINE_WAIT_MS;
  while (!ready() && Date.now() < end) await new Promise((done) => setTimeout(done, everyMs || 25));
}
const waitForBytes = (count) => waitUntil(() => controlBytes().length >= count);

test('touch and keys reach the device; leaving the page ends the stream, returning starts a new one', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(LOADED_MACHINE_WAIT_MS);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.addInitScript({ content: server.initScript });
    await page.goto(server.origin + '/index.html');
    await page.waitForFunction(() => document.getElementById('ws-label').textContent === 'Connected');
    await page.evaluate(() => setRoute('controls'));
    await page.click('#screen-stream-toggle-btn');
    await waitForStream(page, () => screenVideoFirstFrameRendered && screenNativeControlActive);
    assert.equal(await page.evaluate(() => document.getElementById('screen-input-hint').hidden), false);

    // The picture's centre in the page.
    const picture = await page.evaluate(() => {
      const frame = document.getElementById('screen-stream-frame').getBoundingClientRect();
      const rect = getContainedMediaRect(frame, { width: 360, height: 800 });
      return { left: frame.left + rect.left, top: frame.top + rect.top, width: rect.width, height: rect.height };
    });
    const centre = { x: picture.left + picture.width / 2, y: picture.top + picture.height / 2 };
    let from = controlBytes().length;
    await page.mouse.click(centre.x, centre.y);
    await waitForBytes(from + 64);
    const click = messages(from);
    assert.equal(click.length, 2);
    assert.equal(hex(click[0]), '02 00 FF FF FF FF FF FF FF FE 00 00 00 B4 00 00 01 90 01 68 03 20 FF FF 00 00 00 01 00 00 00 01');
    assert.equal(hex(click[1].subarray(0, 22)), '02 01 FF FF FF FF FF FF FF FE 00 00 00 B4 00 00 01 90 01 68 03 20');

    // A drag past the right edge: moves on the edge and the up at x 359.
    from = controlBytes().length;
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    for (let step = 1; step <= 10; step += 1) await page.mouse.move(centre.x + step * picture.width * 0.1, centre.y);
    await page.mouse.up();
    await page.waitForFunction(() => screenStatusMessage.startsWith('Native touch up'));
    // Moves are coalesced, so how many arrive before the up varies: wait for the up itself.
    await waitUntil(() => {
      const sent = messages(from);
      return sent.length >= 3 && sent.at(-1).length === 32 && sent.at(-1)[1] === 1;
    });
    const drag = messages(from);
    const last = drag.at(-1);
    assert.equal(last[1], 1, 'the drag ends with an up');
    assert.equal(hex(last.subarray(10, 14)), '00 00 01 67');
    assert.equal(hex(drag.at(-2).subarray(0, 2)), '02 02', 'a move before the up');
    assert.equal(hex(drag.at(-2).subarray(10, 14)), '00 00 01 67');

    // Back, Home and Recent: a down and an up each, codes 4, 3 and 187.
    from = controlBytes().length;
    for (const name of ['Back', 'Home', 'Recent']) {
      await page.click(`.screen-action-btn:has-text("${name}")`);
      await page.waitForFunction(() => !screenInputBusy);
    }
    await waitForBytes(from + 6 * 14);
    const keys = messages(from).map((message) => hex(message.subarray(0, 6)));
    assert.deepEqual(keys, ['00 00 00 00 00 04', '00 01 00 00 00 04', '00 00 00 00 00 03', '00 01 00 00 00 03', '00 00 00 00 00 BB', '00 01 00 00 00 BB']);
    assert.deepEqual(await page.evaluate(() => logEntries.map((entry) => entry.message).reverse().filter((text) => text.endsWith('via scrcpy'))), ['BACK via scrcpy', 'HOME via scrcpy', 'APP SWITCH via scrcpy']);

    // Leaving stops the stream: the server's process ends; returning starts a new stream.
    const startsBefore = (await server.serverCommand()) !== null;
    assert.equal(startsBefore, true);
    await page.evaluate(() => setRoute('dashboard'));
    // Each look reads the whole process table, so it looks less often than the control file's poll.
    await waitUntil(() => !server.serverRunning(), 100);
    assert.equal(server.serverRunning(), false);
    await page.evaluate(() => setRoute('controls'));
    await waitForStream(page, () => screenVideoFirstFrameRendered);
    assert.equal(server.serverRunning(), true);
    await page.click('#screen-stream-toggle-btn');
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});
