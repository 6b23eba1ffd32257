// Streams as a real device sends them, through app_test_server and the page in headless Chromium with the
// browser's own WebCodecs: High profile at 1080 × 2400, then the device turns and Main at 2400 × 1080 follows with
// its parameter sets again before each key frame. The canvas is drawn at the shown size; after the turn the
// status line, the back-end's status and the decoder's size hint all give the new size, and the last picture of
// the first configuration was painted before its decoder closed.
'use strict';
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('../support/test_access.js');
const { CHROMIUM_ARGS, LOADED_MACHINE_WAIT_MS, outputDir } = require('../support/browser.js');
const { CONTROLS_FRAGMENT, waitForStream } = require('../support/screen_page.js');
const { startAppServer, makeClip, joinClips } = require('../support/app_server.js');

const TALL = 10;
const WIDE = 10;
// The back-end sends at most 16 packets ahead of the page's acknowledgements and drops past that; at 10 frames
// a second a loaded machine's late acknowledgements still leave it room, so every packet of the clip arrives.
const FPS = 10;

let server;
let browser;
let firstLastPts;
test.before(async () => {
  const dir = path.join(outputDir(), 'screen-turn');
  const tall = makeClip(path.join(dir, 'tall'), TALL, 1080, 2400, FPS, TALL, { profile: 'high' });
  const wide = makeClip(path.join(dir, 'wide'), WIDE, 2400, 1080, FPS, 5, { profile: 'main', repeat: true });
  firstLastPts = Math.trunc(((TALL - 1) * 1000000) / FPS);
  // A user past the first start: the Setup page's first-start route would replace the viewer's fragment.
  server = await startAppServer({ clip: joinClips(path.join(dir, 'turn.bin'), tall.clip, wide.clip), pace: 'pts', after: 'hold', settings: { 'onboarding.completed': true } });
  browser = await launchChromium(CHROMIUM_ARGS);
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

test('a High stream that turns into a Main one with repeated parameter sets', async () => {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(LOADED_MACHINE_WAIT_MS);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.addInitScript({ content: server.initScript });
    // Every picture painted (its time and size) and every decoder configuration, as the page hands them over.
    await page.addInitScript(() => {
      // The setup page's evidence would draw that page over the viewer's fragment.
      document.addEventListener('DOMContentLoaded', () => {
        window.markScreenViewerTestPassed = () => {};
      });
      window.__painted = [];
      window.__configured = [];
      const draw = CanvasRenderingContext2D.prototype.drawImage;
      CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
        if (typeof VideoFrame !== 'undefined' && image instanceof VideoFrame) {
          const frame = this.canvas.parentElement;
          window.__painted.push({
            pts: image.timestamp,
            width: image.displayWidth,
            height: image.displayHeight,
            canvas: [this.canvas.width, this.canvas.height],
            frame: [frame.clientWidth * devicePixelRatio, frame.clientHeight * devicePixelRatio],
          });
        }
        return draw.call(this, image, ...rest);
      };
      const configure = VideoDecoder.prototype.configure;
      VideoDecoder.prototype.configure = function (config) {
        window.__configured.push({ codec: config.codec, width: config.codedWidth, height: config.codedHeight });
        return configure.call(this, config);
      };
    });
    await page.goto(server.origin + '/index.html');
    await page.waitForFunction(() => document.getElementById('ws-label').textContent === 'Connected' && settingsLoaded);
    await page.evaluate((fragment) => {
      document.getElementById('view-root').innerHTML = fragment;
      controlsOpen = true;
      startScreenStreamProbe();
    }, CONTROLS_FRAGMENT);

    await waitForStream(page, (frames) => screenVideoInputFrameCount === frames && screenVideoInputQueue.length === 0, TALL + WIDE);
    await waitForStream(page, () => screenVideoPendingDisplay === null && screenVideoAnimationFrame === null && screenVideoDecoder && screenVideoDecoder.decodeQueueSize === 0);
    await page.evaluate(() => screenVideoDecoder.flush());
    await waitForStream(page, () => screenVideoPendingDisplay === null && screenVideoAnimationFrame === null);
    await page.screenshot({ path: path.join(outputDir(), 'screen-turn.png') });

    const seen = await page.evaluate(() => ({
      status: screenStatusMessage,
      dims: screenDimensions,
      resets: screenVideoOverloadResets,
      painted: window.__painted,
      configured: window.__configured,
      view: document.getElementById('view-root').innerHTML.slice(0, 200),
    }));
    assert.equal(seen.resets, 0, 'no backlog in this stream');
    assert.ok(seen.painted.length > 0, seen.view);
    assert.equal(seen.status, 'Live stream ready with native touch (2400x1080)', JSON.stringify(seen));
    assert.deepEqual(seen.dims, { width: 2400, height: 1080 });
    const status = await page.evaluate(() => window.corvaneShell.invoke('get_screen_stream_status', {}));
    assert.deepEqual([status.videoWidth, status.videoHeight], [2400, 1080]);

    // Each configuration's decoder was told its own size: High first, then Main.
    assert.deepEqual(
      seen.configured.map((config) => [config.codec.slice(0, 7), config.width, config.height]),
      [
        ['avc1.64', 1080, 2400],
        ['avc1.4D', 2400, 1080],
      ],
    );
    // The first configuration's last picture reached the canvas before its decoder was closed.
    const tall = seen.painted.filter((picture) => picture.width === 1080);
    const wide = seen.painted.filter((picture) => picture.width === 2400);
    assert.ok(tall.some((picture) => picture.pts === firstLastPts), JSON.stringify(tall.map((picture) => picture.pts)));
    assert.ok(wide.length > 0);
    assert.equal(seen.painted.indexOf(tall.at(-1)) < seen.painted.indexOf(wide[0]), true);
    // The canvas holds what the frame shows, never the picture's full size when that is larger.
    for (const picture of seen.painted) {
      const [width, height] = picture.canvas;
      assert.ok(width <= Math.ceil(picture.frame[0]) && height <= Math.ceil(picture.frame[1]), JSON.stringify(picture));
      assert.ok(Math.abs(width / height - picture.width / picture.height) < 0.01, JSON.stringify(picture));
    }
    assert.deepEqual(pageErrors, []);
  } finally {
    await context.close();
  }
});
