// The live screen viewer's decoding pipeline in headless Chromium with a scripted VideoDecoder stand-in and the
// Playwright clock: the candidates and their failures, recovery at the last key frame, the bounded queues and
// the display.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser } = require('../support/browser.js');
const { openViewer, settle } = require('../support/screen_page.js');
const { installScriptedDecoder } = require('../support/scripted_decoder.js');

let session;
test.before(async () => {
  session = await launchBrowser();
});
test.after(async () => {
  if (session) await session.close();
});

const bytes = (hex) => hex.trim().split(/\s+/).map((pair) => parseInt(pair, 16));
const SPS = '67 42 C0 1E DA 02';
const PPS = '68 CE 3C 80';
const CONFIG = bytes(`00 00 00 01 ${SPS} 00 00 00 01 ${PPS}`);
const IDR = bytes('00 00 00 01 65 88 84 00');
const DELTA = bytes('00 00 00 01 41 9A 02');
const LABELS = ['avc, hardware', 'avc, no-preference', 'avc, software', 'annexb, hardware', 'annexb, no-preference', 'annexb, software'];
const label = (key) => 'avc1.42C01E ' + key;

// options.script: the decoder's script; options.absent: no VideoDecoder.
async function withDecoder(options, body) {
  const settings = options || {};
  const opened = await openViewer(session, {
    clock: true,
    spies: { markScreenViewerTestPassed: null },
    initScripts: [`(${installScriptedDecoder.toString()})(${JSON.stringify({ absent: Boolean(settings.absent) })});`],
  });
  try {
    await opened.page.evaluate((script) => {
      window.__decoderScript = script;
    }, settings.script || {});
    await body(opened.page, opened);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const queue = async (page, frame) => {
  await page.evaluate((f) => queueScreenVideoFrame(Object.assign({}, f, { data: Uint8Array.from(f.data) })), frame);
  await settle(page, 8);
};
const config = (page) => queue(page, { data: CONFIG, config: true, keyFrame: false, ptsUs: 0 });
const key = (page, ptsUs) => queue(page, { data: IDR, config: false, keyFrame: true, ptsUs: ptsUs === undefined ? 1000 : ptsUs });
const delta = (page, ptsUs) => queue(page, { data: DELTA, config: false, keyFrame: false, ptsUs: ptsUs === undefined ? 2000 : ptsUs });
const state = (page) =>
  page.evaluate(() => ({
    state: screenVideoDecoderState,
    label: screenVideoDecoderConfigLabel,
    error: screenVideoDecoderError,
    status: screenStatusMessage,
    preference: screenVideoDecoderFormatPreference,
    rejected: [...screenVideoRejectedConfigs],
    skipped: screenVideoSkippedDeltaFrames,
    overloads: screenVideoOverloadResets,
    painted: screenVideoFrameCount,
    drops: screenVideoDisplayDrops,
    queued: screenVideoInputQueue.length,
  }));
const decoders = (page) => page.evaluate(() => window.__decoders.map(({ key, chunks, closed }) => ({ key, chunks, closed })));

test('decoder candidates: the first one the browser takes, and why none was taken', async (t) => {
  await t.test('avc hardware unsupported: the next label is used, in length-prefixed framing', () =>
    withDecoder({ script: { unsupported: ['avc, hardware'] } }, async (page) => {
      await config(page);
      await key(page);
      const got = await state(page);
      assert.deepEqual([got.state, got.label], ['ready', label('avc, no-preference')]);
      assert.deepEqual(await page.evaluate(() => window.__supportQueries), ['avc, hardware', 'avc, no-preference']);
      const [made] = await decoders(page);
      assert.equal(made.key, 'avc, no-preference');
      assert.deepEqual(made.chunks, [{ type: 'key', timestamp: 1000, bytes: bytes('00 00 00 04 65 88 84 00') }]);
    }));

  await t.test('none supported: every reason in order', () =>
    withDecoder({ script: { unsupported: LABELS.slice(1), supportThrows: { 'avc, hardware': 'bad config' } } }, async (page) => {
      await config(page);
      await key(page);
      const reasons = [label('avc, hardware') + ': bad config', ...LABELS.slice(1).map((name) => label(name) + ': unsupported')].join('; ');
      const got = await state(page);
      assert.deepEqual([got.state, got.error, got.status], ['unsupported', reasons, 'H.264 WebCodecs unavailable: ' + reasons]);
      assert.equal(await page.evaluate(() => screenStatusKind), 'unsupported');
      assert.deepEqual(await decoders(page), []);
    }));

  await t.test('configure throwing: the next candidate; after the last, the decoder is unavailable', async () => {
    await withDecoder({ script: { configureThrows: { 'avc, hardware': 'no' } } }, async (page) => {
      await config(page);
      await key(page);
      const made = await decoders(page);
      assert.deepEqual(made.map((decoder) => [decoder.key, decoder.closed]), [[null, true], ['avc, no-preference', false]]);
      assert.equal((await state(page)).label, label('avc, no-preference'));
    });
    await withDecoder({ script: { configureThrows: Object.fromEntries(LABELS.map((name) => [name, 'no'])) } }, async (page) => {
      await config(page);
      await key(page);
      const got = await state(page);
      assert.deepEqual([got.state, got.status], ['error', 'Screen decoder unavailable: no']);
      assert.deepEqual(got.rejected, LABELS.map(label));
      const made = await decoders(page);
      assert.equal(made.length, 6);
      assert.ok(made.every((decoder) => decoder.closed));
    });
  });

  await t.test('no VideoDecoder in the page', () =>
    withDecoder({ absent: true }, async (page) => {
      await config(page);
      await key(page);
      const got = await state(page);
      assert.deepEqual([got.state, got.error, got.status], ['unsupported', 'WebCodecs unavailable in this WebView', 'WebCodecs unavailable; scrcpy video cannot render in this WebView']);
    }));

  await t.test('a stream that is not H.264', () =>
    withDecoder({}, async (page) => {
      await page.evaluate(() => {
        screenScrcpyVideoCodec = 'h265';
      });
      await config(page);
      await key(page);
      const got = await state(page);
      assert.deepEqual([got.state, got.error, got.status], ['unsupported', 'only H.264 is supported; got h265', 'WebCodecs viewer only supports H.264; got h265']);
      assert.deepEqual(await page.evaluate(() => window.__supportQueries), []);
    }));
});

test('recovery from decoder failures', async (t) => {
  await t.test('the error callback: the configuration rejected, Annex B first, the last key frame decoded again', () =>
    withDecoder({}, async (page) => {
      await config(page);
      await key(page, 5000);
      await delta(page, 6000);
      const needsKey = await page.evaluate(() => {
        window.__decoders[0].fail('x');
        return screenVideoDecoderNeedsKeyFrame;
      });
      assert.equal(needsKey, true);
      const got = await state(page);
      assert.equal(got.status, 'Screen decoder failed: x (avc1.42C01E avc, hardware)');
      assert.deepEqual([got.state, got.preference, got.rejected], ['error', 'annexb', [label('avc, hardware')]]);
      await page.clock.runFor(0);
      await settle(page, 8);
      const made = await decoders(page);
      assert.equal(made.length, 2);
      assert.equal(made[0].closed, true);
      assert.equal(made[1].key, 'annexb, hardware');
      // The key frame carried no parameter sets of its own: the stored configuration goes in front.
      assert.deepEqual(made[1].chunks, [{ type: 'key', timestamp: 6001, bytes: [...CONFIG, ...IDR] }]);
      assert.equal((await state(page)).state, 'ready');
    }));

  await t.test('decode throwing', () =>
    withDecoder({}, async (page, opened) => {
      await config(page);
      await page.evaluate(() => {
        window.__decoderScript.decodeThrows = 'boom';
      });
      await key(page);
      const got = await state(page);
      assert.equal(got.status, 'Screen decode failed: boom (avc1.42C01E avc, hardware)');
      assert.deepEqual([got.state, got.preference], ['error', 'annexb']);
      assert.equal(opened.record.console.filter((line) => line.text.startsWith('Screen decode failed:')).length, 1);
    }));

  await t.test('a picture of an older decoder generation is closed unpainted', () =>
    withDecoder({}, async (page) => {
      await config(page);
      await key(page);
      await config(page);
      await page.evaluate(() => window.__decoders[0].emit(360, 800));
      await page.clock.runFor(100);
      assert.equal((await state(page)).painted, 0);
      assert.deepEqual(await page.evaluate(() => window.__pictures), { made: 1, closed: 1 });
      assert.equal(await page.evaluate(() => document.getElementById('screen-canvas').width), 300);
    }));
});

test('the bounded queues', async (t) => {
  await t.test('a decoder queue of 12: reset, the delta dropped and counted skipped', () =>
    withDecoder({}, async (page) => {
      await config(page);
      await key(page);
      await page.evaluate(() => {
        window.__decoderScript.queueSize = 12;
      });
      await delta(page);
      const got = await state(page);
      assert.deepEqual([got.overloads, got.skipped], [1, 1]);
      const made = await decoders(page);
      assert.equal(made.length, 1);
      assert.equal(made[0].closed, true);
      assert.equal(made[0].chunks.length, 1);
    }));

  await t.test('with a set-up held, the arrival that finds 32 frames waiting cuts the queue to its newest configuration', () =>
    withDecoder({ script: { holdSupport: true } }, async (page) => {
      await config(page);
      await key(page);
      await config(page);
      for (let i = 0; i < 31; i += 1) await page.evaluate((d) => queueScreenVideoFrame({ data: Uint8Array.from(d), config: false, keyFrame: false, ptsUs: 0 }), DELTA);
      assert.deepEqual([(await state(page)).queued, (await state(page)).overloads], [32, 0]);
      await delta(page);
      const got = await state(page);
      assert.deepEqual([got.queued, got.overloads], [2, 1]);
      assert.deepEqual(await page.evaluate(() => [screenVideoInputQueue[0].config, screenVideoInputQueue[1].config, screenVideoInputBytes]), [true, false, CONFIG.length + DELTA.length]);
      // The set-up it held belongs to an older decoder: released, it gives up; the delta waits for a key frame.
      await page.evaluate(() => window.__releaseSupport());
      await settle(page, 8);
      const after = await state(page);
      assert.deepEqual([after.queued, after.skipped, after.state], [0, 1, 'idle']);
      assert.deepEqual(await decoders(page), []);
    }));

  await t.test('a payload over 64 MiB is dropped', () =>
    withDecoder({}, async (page) => {
      await config(page);
      await page.evaluate(() => queueScreenVideoFrame({ data: new Uint8Array(64 * 1024 * 1024 + 1), config: false, keyFrame: true, ptsUs: 0 }));
      await settle(page, 8);
      assert.deepEqual(await page.evaluate(() => [screenVideoInputQueue.length, screenVideoInputBytes, screenVideoInputFrameCount]), [0, 0, 0]);
      assert.deepEqual(await decoders(page), []);
    }));

  await t.test('a delta before any key frame is skipped', () =>
    withDecoder({}, async (page) => {
      await page.evaluate(() => {
        screenScrcpyVideoCodec = 'h264';
        screenDimensions = { width: 360, height: 800 };
      });
      await config(page);
      await delta(page);
      await delta(page);
      const got = await state(page);
      assert.deepEqual([got.skipped, got.status], [2, 'scrcpy h264 stream 360x800; waiting for key frame']);
      assert.deepEqual(await decoders(page), []);
    }));
});

test('the display', async (t) => {
  await t.test('two pictures before one animation frame: one paint, one display drop, the viewer live', () =>
    withDecoder({}, async (page) => {
      await page.evaluate(() => {
        screenScrcpyControlConnected = true;
      });
      await config(page);
      await key(page);
      await page.evaluate(() => {
        window.__decoders[0].emit(360, 800);
        window.__decoders[0].emit(360, 800);
      });
      assert.equal((await state(page)).painted, 0);
      await page.clock.runFor(20);
      const got = await state(page);
      assert.deepEqual([got.painted, got.drops, got.status], [1, 1, 'Live stream ready with native touch (360x800)']);
      assert.deepEqual(await page.evaluate(() => window.__pictures), { made: 2, closed: 2 });
      const view = await page.evaluate(() => {
        const canvas = document.getElementById('screen-canvas');
        return {
          size: [canvas.width, canvas.height],
          active: canvas.classList.contains('active'),
          offline: document.getElementById('screen-offline').style.display,
          dims: screenDimensions,
          native: screenNativeControlActive,
          first: screenVideoFirstFrameRendered,
          pixel: Array.from(canvas.getContext('2d').getImageData(10, 10, 1, 1).data),
        };
      });
      assert.deepEqual(view, { size: [360, 800], active: true, offline: 'none', dims: { width: 360, height: 800 }, native: true, first: true, pixel: [0x33, 0x66, 0xcc, 255] });
      assert.deepEqual(await page.evaluate(() => window.__spyCalls.markScreenViewerTestPassed.map((call) => call.args)), [
        [{ running: true, frames: 1, videoWidth: 360, videoHeight: 800 }],
      ]);
    }));

  await t.test('no 2-D context', () =>
    withDecoder({}, async (page) => {
      await page.evaluate(() => {
        document.getElementById('screen-canvas').getContext = () => null;
      });
      await config(page);
      await key(page);
      await page.evaluate(() => window.__decoders[0].emit(360, 800));
      await page.clock.runFor(20);
      const got = await state(page);
      assert.deepEqual([got.painted, got.status], [0, 'Video canvas unavailable']);
      assert.deepEqual(await page.evaluate(() => window.__pictures), { made: 1, closed: 1 });
    }));

  await t.test('timestamps handed to decode strictly increase', () =>
    withDecoder({}, async (page) => {
      await config(page);
      await key(page, 0);
      for (const pts of [0, 33333, 33333, 10, 50000]) await delta(page, pts);
      const [made] = await decoders(page);
      assert.deepEqual(made.chunks.map((chunk) => chunk.timestamp), [16667, 33334, 33335, 33336, 33337, 50000]);
      assert.deepEqual(made.chunks.map((chunk) => chunk.type), ['key', 'delta', 'delta', 'delta', 'delta', 'delta']);
    }));
});
