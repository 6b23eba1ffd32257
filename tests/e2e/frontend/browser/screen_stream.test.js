// The live screen from a simulated device to a painted picture: app_test_server (the program's start-up,
// dispatcher and page bridge over the simulated device, whose stream server sends a real H.264 clip) and the
// page in headless Chromium under the real page API, decoding with the browser's own WebCodecs.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('../support/test_access.js');
const { CHROMIUM_ARGS, outputDir } = require('../support/browser.js');
const { CONTROLS_FRAGMENT, waitForStream } = require('../support/screen_page.js');
const { startAppServer, makeClip } = require('../support/app_server.js');

const WIDTH = 360;
const HEIGHT = 800;
const FRAMES = 30;
// Paced at 10 frames a second, the page's acknowledgements may come 1.6 s late before the back-end drops a
// packet (it sends at most 16 ahead), and the browser's decoder has 100 ms a frame: at 30 a second a loaded
// machine did both. The parameter sets still name level 3.0, the codec string asserted below.
const FPS = 10;

let clip;
let server;
let browser;
test.before(async () => {
  clip = makeClip(path.join(outputDir(), 'stream-clip'), FRAMES, WIDTH, HEIGHT, FPS, FRAMES, { level: '3.0' });
  // A user past the first start: the Setup page's first-start route would replace the viewer's fragment.
  server = await startAppServer({ clip: clip.clip, pace: 'pts', after: 'hold', settings: { 'onboarding.completed': true } });
  browser = await launchChromium(CHROMIUM_ARGS);
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

// The mean over the pixels of the largest channel difference, and the share of pixels whose largest
// difference is above 40, between the canvas and a PNG, read in the page.
async function compareWithPng(page, file) {
  const url = 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
  return page.evaluate(async (source) => {
    const image = new Image();
    image.src = source;
    await image.decode();
    const canvas = document.getElementById('screen-canvas');
    const reference = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
    reference.drawImage(image, 0, 0);
    const expected = reference.getImageData(0, 0, canvas.width, canvas.height).data;
    const got = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let sum = 0;
    let above = 0;
    for (let i = 0; i < got.length; i += 4) {
      const worst = Math.max(Math.abs(got[i] - expected[i]), Math.abs(got[i + 1] - expected[i + 1]), Math.abs(got[i + 2] - expected[i + 2]));
      sum += worst;
      if (worst > 40) above += 1;
    }
    const pixels = got.length / 4;
    return { mean: sum / pixels, above: above / pixels };
  }, url);
}

test('a clip from the simulated device is decoded and painted, and the stop ends the server', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(120000);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.addInitScript({ content: server.initScript });
    await page.addInitScript(() => {
      window.__viewerPassed = [];
      document.addEventListener('DOMContentLoaded', () => {
        window.markScreenViewerTestPassed = (status) => window.__viewerPassed.push(status);
      });
    });
    await page.goto(server.origin + '/index.html');
    await page.waitForFunction(() => document.getElementById('ws-label').textContent === 'Connected' && settingsLoaded);
    await page.evaluate((fragment) => {
      document.getElementById('view-root').innerHTML = fragment;
      controlsOpen = true;
      startScreenStreamProbe();
    }, CONTROLS_FRAGMENT);

    await waitForStream(page, () => screenVideoFirstFrameRendered);
    assert.equal(await page.evaluate(() => screenStatusMessage), `Live stream ready with native touch (${WIDTH}x${HEIGHT})`);
    const shown = await page.evaluate(() => ({
      offline: document.getElementById('screen-offline').style.display,
      active: document.getElementById('screen-canvas').classList.contains('active'),
      passed: window.__viewerPassed,
    }));
    assert.deepEqual(shown, { offline: 'none', active: true, passed: [{ running: true, frames: 1, videoWidth: WIDTH, videoHeight: HEIGHT }] });

    // The label taken is the first of the six that the browser itself accepts.
    const labels = await page.evaluate(async () => {
      const accepted = [];
      for (const candidate of buildScreenVideoDecoderConfigs(getScreenVideoCodecString(screenVideoConfigChunk), null)) {
        const answer = await VideoDecoder.isConfigSupported(candidate.config);
        if (answer.supported) accepted.push(candidate.label);
      }
      return { used: screenVideoDecoderConfigLabel, accepted, preference: screenVideoDecoderFormatPreference };
    });
    assert.equal(labels.preference, 'avc');
    assert.ok(labels.accepted.length > 0);
    assert.equal(labels.used, labels.accepted[0]);
    assert.match(labels.used, /^avc1\.42C01E /);

    // Every frame of the clip reaches the decoder; the last one is what the canvas shows.
    await waitForStream(page, (frames) => screenVideoDecodedChunkCount === frames && screenVideoInputQueue.length === 0, FRAMES);
    await waitForStream(page, () => screenVideoPendingDisplay === null && screenVideoAnimationFrame === null && screenVideoDecoder.decodeQueueSize === 0);
    // Give the decoder a moment to hand over its last picture (the clip is held open, nothing flushes it).
    await page.waitForFunction(async () => {
      const before = screenVideoFrameCount;
      await new Promise((done) => setTimeout(done, 300));
      return screenVideoFrameCount === before && screenVideoPendingDisplay === null;
    });
    // Every packet the server sent reached the page: the back-end dropped none (its counters reach the
    // status only once a second, so the page's own count is the measure).
    const status = await page.evaluate(() => window.corvaneShell.invoke('get_screen_stream_status', {}));
    assert.equal(status.droppedFrames, 0);
    assert.equal(server.sent().length, FRAMES + 1);
    assert.deepEqual(await page.evaluate(() => [screenVideoTransportDrops, screenVideoOverloadResets, screenVideoInputFrameCount]), [0, 0, FRAMES]);
    await page.screenshot({ path: path.join(outputDir(), 'screen-stream.png') });

    const last = await compareWithPng(page, clip.frame(FRAMES - 1));
    const before = await compareWithPng(page, clip.frame(FRAMES - 2));
    fs.writeFileSync(path.join(outputDir(), 'screen-stream-differences.json'), JSON.stringify({ last, before }, null, 2));
    assert.ok(last.mean <= 10 && last.above <= 0.02, JSON.stringify(last));
    // The frames differ by 37 in one channel everywhere, a moved block and the index stripes: the
    // comparison that passes for the last frame fails clearly for the one before it (measured 37.5).
    assert.ok(before.mean > 30, JSON.stringify(before));

    // The stop reaches the back-end: the server's process ends and the forward is removed.
    assert.equal(server.serverRunning(), true);
    assert.equal(Object.keys(await server.forwards()).length, 1);
    await page.evaluate(() => stopScreenStreamProbe());
    const stopped = await page.evaluate(() => window.corvaneShell.invoke('get_screen_stream_status', {}));
    assert.deepEqual([stopped.running, stopped.state], [false, 'stopped']);
    assert.deepEqual(await server.forwards(), {});
    for (let i = 0; i < 100 && server.serverRunning(); i += 1) await new Promise((done) => setTimeout(done, 50));
    assert.equal(server.serverRunning(), false);
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});
