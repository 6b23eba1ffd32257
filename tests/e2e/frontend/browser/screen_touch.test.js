// The screen's touch and keys in headless Chromium with the stand-in page API: the mapping through the
// letterboxed picture, what is sent and shown, move coalescing, refusals, the control queue, the unavailable
// replies, and the binding.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openPage } = require('../support/browser.js');
const { settle } = require('../support/screen_page.js');

let session;
test.before(async () => {
  session = await launchBrowser();
});
test.after(async () => {
  if (session) await session.close();
});

// The Controls page drawn, its frame 1000 × 500 CSS pixels at the page's top left corner, a video of the given
// size, the viewer open with native control on.
async function withTouch(options, body) {
  const settings = options || {};
  const stub = Object.assign({}, settings.stub);
  stub.replies = Object.assign({ screen_control_event: { value: { ok: true } } }, stub.replies);
  const opened = await openPage(session, { stub, beforeLoad: settings.beforeLoad });
  try {
    await opened.page.evaluate(([width, height]) => {
      setRoute('controls');
      const frame = document.getElementById('screen-stream-frame');
      frame.style.cssText = 'position: fixed; left: 0; top: 0; width: 1000px; height: 500px; margin: 0; padding: 0; border: 0;';
      const canvas = document.getElementById('screen-canvas');
      canvas.width = width;
      canvas.height = height;
      controlsOpen = true;
      screenDimensions = { width, height };
      screenScrcpyControlConnected = true;
      screenScrcpyVideoGeometryReady = true;
      screenNativeControlActive = true;
      screenStreamActive = true;
    }, settings.video || [1080, 2400]);
    await body(opened.page, opened);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const controlCalls = (page) => page.evaluate(() => window.__stubPageApi.calls.filter((call) => call.command === 'screen_control_event').map((call) => call.args));
const pointer = (page, type, x, y, extra) =>
  page.evaluate(
    ([kind, clientX, clientY, more]) => {
      const frame = document.getElementById('screen-stream-frame');
      frame.dispatchEvent(new PointerEvent(kind, Object.assign({ pointerId: 1, pointerType: 'mouse', button: 0, clientX, clientY, bubbles: true, cancelable: true }, more)));
    },
    [type, x, y, extra || {}]
  );
const status = (page) => page.evaluate(() => screenStatusMessage);
const touch = (action, x, y, width, height) => ({ eventType: 'touch', action, x, y, width: width || 1080, height: height || 2400 });

test('mapping a press through the letterboxed picture', async () => {
  // [video, press x, press y, device point or null]
  const rows = [
    [[1080, 2400], 377.5, 250, null],
    [[1080, 2400], 612.5, 250, [1079, 1200]],
    [[1080, 2400], 500, 250, [540, 1200]],
    [[1080, 2400], 387.5, 0, [0, 0]],
    [[2400, 1080], 500, 24, null],
    [[2400, 1080], 500, 25, [1200, 0]],
    [[2400, 1080], 1000, 475, [2399, 1079]],
  ];
  for (const [video, x, y, expected] of rows) {
    await withTouch({ video }, async (page) => {
      const rect = await page.evaluate(([w, h]) => getContainedMediaRect({ width: 1000, height: 500 }, { width: w, height: h }), video);
      if (video[0] === 1080) assert.deepEqual(rect, { left: 387.5, top: 0, width: 225, height: 500 });
      else assert.deepEqual(rect, { left: 0, top: 25, width: 1000, height: 450 });
      await pointer(page, 'pointerdown', x, y);
      await settle(page);
      const sent = await controlCalls(page);
      if (!expected) assert.deepEqual(sent, [], `${video} ${x},${y}`);
      else assert.deepEqual(sent, [touch('down', expected[0], expected[1], video[0], video[1])], `${video} ${x},${y}`);
    });
  }
});

test('a press, a drag past the edge and the release: what is sent and shown', async () => {
  await withTouch({}, async (page) => {
    await pointer(page, 'pointerdown', 500, 250);
    await settle(page);
    assert.equal(await status(page), 'Native touch down at (540, 1200)');
    const shown = await page.evaluate(() => {
      const marker = document.getElementById('screen-touch-marker');
      return {
        active: document.getElementById('screen-viewer').classList.contains('touch-active'),
        visible: marker.classList.contains('visible'),
        left: marker.style.left,
        top: marker.style.top,
      };
    });
    assert.deepEqual(shown, { active: true, visible: true, left: '500px', top: '250px' });
    await pointer(page, 'pointermove', 550, 250);
    await settle(page);
    assert.equal(await status(page), 'Native touch move at (780, 1200)');
    await pointer(page, 'pointermove', 900, 250);
    await settle(page);
    await pointer(page, 'pointerup', 950, 260);
    await settle(page, 8);
    assert.equal(await status(page), 'Native touch up at (1079, 1248)');
    assert.deepEqual(await controlCalls(page), [touch('down', 540, 1200), touch('move', 780, 1200), touch('move', 1079, 1200), touch('up', 1079, 1248)]);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('screen-viewer').classList.contains('touch-active'), document.getElementById('screen-touch-marker').classList.contains('visible')]), [false, false]);
  });
});

test('moves faster than the replies: one at a time, always the newest, the up after the last', async () => {
  await withTouch({ stub: { replies: { screen_control_event: { hold: true } } } }, async (page) => {
    const held = () => page.evaluate(() => window.__stubPageApi.heldCount('screen_control_event'));
    const release = () => page.evaluate(() => window.__stubPageApi.release('screen_control_event', { ok: true }));
    await pointer(page, 'pointerdown', 500, 250);
    for (let x = 501; x <= 506; x += 1) await pointer(page, 'pointermove', x, 250);
    await settle(page);
    assert.equal(await held(), 1, 'the down is on its way, nothing else');
    await release();
    await settle(page);
    for (let x = 507; x <= 510; x += 1) await pointer(page, 'pointermove', x, 250);
    await settle(page);
    assert.equal(await held(), 1);
    await release();
    await settle(page);
    await pointer(page, 'pointerup', 520, 250);
    await settle(page);
    while ((await held()) > 0) {
      assert.equal(await held(), 1, 'no two control calls overlap');
      await release();
      await settle(page);
    }
    const sent = (await controlCalls(page)).map((call) => [call.action, call.x]);
    // The sender takes the first move at once (it waits behind the down); the next one it takes is the newest
    // when that move's reply came; the up waits for it.
    assert.deepEqual(sent, [
      ['down', 540],
      ['move', 545],
      ['move', 588],
      ['up', 636],
    ]);
  });
});

test('refusals without a call', async (t) => {
  await t.test('one table of state and answer', async () => {
    // [state set, answer]
    const rows = [
      ['screenNativeControlActive = false', 'Native control is not active'],
      ['screenScrcpyVideoGeometryReady = false', 'scrcpy video size is not ready'],
      ["document.getElementById('screen-canvas').width = 0; screenDimensions = null", 'Screen dimensions unavailable'],
      // The picture's own size is the device's (the canvas holds the shown size).
      ['screenDimensions = { width: 1080, height: 70000 }', 'Screen dimensions exceed scrcpy control protocol limit'],
    ];
    for (const [change, error] of rows) {
      await withTouch({}, async (page) => {
        const reply = await page.evaluate((code) => {
          new Function(code)();
          return sendScreenNativeTouch('down', 1, 1);
        }, change);
        assert.deepEqual(reply, { ok: false, error }, change);
        assert.deepEqual(await controlCalls(page), []);
      });
    }
  });
  await t.test('presses that send nothing', async () => {
    await withTouch({}, async (page) => {
      await pointer(page, 'pointerdown', 500, 250, { button: 2 });
      await page.evaluate(() => {
        screenNativeControlActive = false;
        screenScrcpyVideoGeometryReady = false;
      });
      await pointer(page, 'pointerdown', 500, 250);
      assert.equal(await status(page), 'Waiting for scrcpy video size before enabling touch');
      await page.evaluate(() => {
        screenScrcpyControlConnected = false;
      });
      await pointer(page, 'pointerdown', 500, 250);
      assert.equal(await status(page), 'scrcpy native touch is not connected');
      await settle(page);
      assert.deepEqual(await controlCalls(page), []);
    });
  });
});

test('the control queue', async () => {
  await withTouch({ stub: { replies: { screen_control_event: { hold: true } } } }, async (page, opened) => {
    const replies = page.evaluate(() => {
      const first = sendScreenNativeKey('KEYCODE_BACK');
      const second = sendScreenNativeKey('KEYCODE_HOME');
      return Promise.all([first, second]);
    });
    await settle(page);
    await page.evaluate(() => {
      screenVideoSessionGeneration += 1;
      window.__stubPageApi.release('screen_control_event', { ok: true });
    });
    assert.deepEqual(await replies, [{ ok: true }, { ok: false, cancelled: true, error: 'Screen session changed' }]);
    assert.deepEqual((await controlCalls(page)).map((call) => call.keycode), ['KEYCODE_BACK']);
    const thrown = await page.evaluate(() => enqueueScreenNativeControl(() => Promise.reject(new Error('socket gone'))));
    assert.deepEqual(thrown, { ok: false, error: 'socket gone', native: true });
    assert.equal(opened.record.console.filter((line) => line.text.startsWith('Native control request failed:')).length, 1);
  });
});

test('failed replies: control unavailable, or one event lost', async () => {
  const rows = [
    ['scrcpy control socket is not connected', true],
    ['Stream is stopped', true],
    ['disconnected', true],
    ['Input coordinator unavailable', true],
    ['The screen stream belongs to a different device. Reopen the viewer for the selected device.', false],
    ['scrcpy control send failed: Broken pipe', false],
    ['Screen stream state lock failed', false],
  ];
  await withTouch({}, async (page) => {
    for (const [error, unavailable] of rows) {
      assert.equal(await page.evaluate((text) => isNativeControlUnavailable({ ok: false, error: text }), error), unavailable, error);
    }
    assert.equal(await page.evaluate(() => isNativeControlUnavailable({ ok: true, error: 'closed' })), false);
  });
  await withTouch({ stub: { replies: { screen_control_event: { value: { ok: false, error: 'scrcpy control socket is not connected' } } } } }, async (page) => {
    await page.evaluate(() => sendScreenNativeKey('KEYCODE_BACK'));
    const state = await page.evaluate(() => [screenNativeControlActive, screenScrcpyControlConnected, screenStatusMessage, screenStatusKind, screenStreamStatusTimer !== null]);
    assert.deepEqual(state, [false, false, 'scrcpy control socket is not connected', 'waiting', true]);
  });
  await withTouch({ stub: { replies: { screen_control_event: { value: { ok: false, error: 'scrcpy control send failed: Broken pipe' } } } } }, async (page, opened) => {
    await page.evaluate(() => sendScreenNativeKey('KEYCODE_BACK'));
    assert.deepEqual(await page.evaluate(() => [screenNativeControlActive, screenStatusMessage, screenStatusKind]), [true, 'scrcpy control send failed: Broken pipe', 'waiting']);
    assert.equal(opened.record.console.filter((line) => line.text.startsWith('Native control event failed:')).length, 1);
  });
});

test('closing during a drag, a second pointer, touch events, one binding', async (t) => {
  await t.test('closing the viewer during a drag sends neither up nor cancel', async () => {
    await withTouch({}, async (page) => {
      await pointer(page, 'pointerdown', 500, 250);
      await settle(page);
      await page.evaluate(() => toggleControls(false));
      await settle(page, 8);
      assert.deepEqual((await controlCalls(page)).map((call) => call.action), ['down']);
      assert.equal(await page.evaluate(() => document.getElementById('screen-touch-marker').classList.contains('visible')), false);
    });
  });
  await t.test('a second pointer replaces the first', async () => {
    await withTouch({}, async (page) => {
      await pointer(page, 'pointerdown', 500, 250);
      await pointer(page, 'pointerdown', 450, 250, { pointerId: 2 });
      await pointer(page, 'pointermove', 600, 250);
      await pointer(page, 'pointerup', 600, 250);
      await settle(page, 8);
      assert.deepEqual((await controlCalls(page)).map((call) => [call.action, call.x]), [['down', 540], ['down', 300]]);
    });
  });
  await t.test('without pointer events a touchstart sends the down', async () => {
    const beforeLoad = (page) =>
      page.addInitScript(() => {
        delete window.PointerEvent;
      });
    await withTouch({ beforeLoad }, async (page) => {
      await page.evaluate(() => {
        // A touch event as the WebView delivers it, without a touch screen here.
        const event = new Event('touchstart', { bubbles: true, cancelable: true });
        Object.defineProperty(event, 'changedTouches', { value: [{ identifier: 5, clientX: 500, clientY: 250 }] });
        document.getElementById('screen-stream-frame').dispatchEvent(event);
        window.__touchDefaultPrevented = event.defaultPrevented;
      });
      await settle(page);
      assert.deepEqual(await controlCalls(page), [touch('down', 540, 1200)]);
      assert.equal(await page.evaluate(() => window.__touchDefaultPrevented), true);
    });
  });
  await t.test('binding twice binds once', async () => {
    await withTouch({}, async (page) => {
      await page.evaluate(() => setupScreenTouch());
      assert.equal(await page.evaluate(() => document.getElementById('screen-stream-frame').dataset.touchBound), 'true');
      await pointer(page, 'pointerdown', 500, 250);
      await settle(page);
      assert.equal((await controlCalls(page)).length, 1);
    });
  });
});
