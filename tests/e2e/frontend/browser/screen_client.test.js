// The live screen viewer's stream client in headless Chromium with the stand-in page API, whose channels deliver
// by `onmessage`, and the Playwright clock: channel messages and start replies to the status line, a stop during
// the start, acknowledgements, statistics, the status probe and the native-control flag.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser } = require('../support/browser.js');
const { openViewer, settle } = require('../support/screen_page.js');

let session;
test.before(async () => {
  session = await launchBrowser();
});
test.after(async () => {
  if (session) await session.close();
});

const RUNNING = { ok: true, running: true, state: 'streaming', controlConnected: false, videoCodec: null, videoWidth: null, videoHeight: null, bytesRead: 0, frames: 0 };

async function withViewer(options, body) {
  const opened = await openViewer(session, Object.assign({ clock: true }, options));
  try {
    await body(opened.page, opened);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
}

const viewer = (page) =>
  page.evaluate(() => ({
    message: screenStatusMessage,
    kind: screenStatusKind,
    active: screenStreamActive,
    control: screenScrcpyControlConnected,
    native: screenNativeControlActive,
    probe: screenStreamStatusTimer !== null,
    dims: screenDimensions,
  }));
const calls = (page, command) => page.evaluate((name) => window.__stubPageApi.calls.filter((call) => call.command === name), command);
const send = (page, message) => page.evaluate((m) => window.__stubPageApi.channels.at(-1).onmessage(m), message);
const sendPacket = (page, payload, options) =>
  page.evaluate(([p, o]) => window.__stubPageApi.channels.at(-1).onmessage(window.__screenPacket(p, o)), [payload, options]);
async function start(page) {
  page.evaluate(() => startScreenStreamProbe());
  await settle(page);
}

test('channel messages set the status line, its kind and the log', async () => {
  await withViewer({ stub: { replies: { start_screen_stream: { value: RUNNING } } } }, async (page) => {
    await start(page);
    assert.deepEqual((await calls(page, 'start_screen_stream')).map((call) => call.args), [{ onEvent: { channel: 0 } }]);
    // [message, status, kind]
    const rows = [
      [{ event: 'starting', data: { version: '3.3.4', port: 51000 } }, 'Starting scrcpy 3.3.4', 'starting'],
      [{ event: 'started', data: { version: '3.3.4', port: 51000, control: true } }, 'scrcpy connected; waiting for video', 'waiting'],
      [{ event: 'videoCodec', data: { codec: 'h265', width: 360, height: 800 } }, 'scrcpy h265 stream is not supported by this viewer yet', 'unsupported'],
      [{ event: 'videoCodec', data: { codec: 'h264', width: 0, height: 800 } }, 'scrcpy h265 stream is not supported by this viewer yet', 'unsupported'],
      [{ event: 'videoCodec', data: { codec: 'h264', width: 360, height: 800 } }, 'scrcpy h264 stream 360x800; native touch ready; waiting for first frame', 'waiting'],
      [{ event: 'firstFrame', data: { bytesRead: 2048, elapsedMs: 120 } }, 'scrcpy stream receiving video; native touch ready (2.0 KB in 120ms)', 'streaming'],
      [{ event: 'somethingElse', data: {} }, 'scrcpy stream receiving video; native touch ready (2.0 KB in 120ms)', 'streaming'],
      [null, 'scrcpy stream receiving video; native touch ready (2.0 KB in 120ms)', 'streaming'],
      [{ event: 'error', data: { error: 'boom' } }, 'scrcpy stream error: boom', 'error'],
      [{ event: 'stopped', data: { bytesRead: 4096, frames: 3 } }, 'scrcpy stream stopped', 'stopped'],
    ];
    for (const [message, status, kind] of rows) {
      await send(page, message);
      const state = await viewer(page);
      assert.equal(state.message, status, JSON.stringify(message));
      assert.equal(state.kind, kind, JSON.stringify(message));
      if (message && message.event === 'error') {
        assert.equal(state.probe, false, 'the error stops the probe');
        assert.equal(state.active, false);
        assert.equal(await page.evaluate(() => screenStreamLastError), 'boom');
      }
    }
    const log = await page.evaluate(() => logEntries.map((entry) => [entry.message, entry.className]));
    assert.deepEqual(log.filter(([message]) => message.startsWith('scrcpy')), [['scrcpy stream receiving H.264 video', 'event-engine']]);
    assert.deepEqual(await page.evaluate(() => [screenScrcpyVideoCodec, screenStreamByteCount]), ['h264', 2048]);
    // A message's text reaches the line as text, never as markup.
    await send(page, { event: 'error', data: { error: '<img src=x>' } });
    assert.equal((await viewer(page)).message, 'scrcpy stream error: <img src=x>');
  });
});

test('start replies, one table of reply and status', async () => {
  // [name, reply entry, status, active]
  const rows = [
    ['a reply with an error', { value: { ok: false, running: false, error: 'x' } }, 'scrcpy stream failed: x', false],
    ['running false', { value: { ok: true, running: false } }, 'scrcpy stream failed: scrcpy stream unavailable', false],
    ['no reply', { value: null }, 'scrcpy stream failed: scrcpy stream unavailable', false],
    ['a rejection', { reject: 'r' }, 'scrcpy stream start failed: r', false],
    ['running, no size, no bytes', { value: RUNNING }, 'scrcpy connected; waiting for video metadata', true],
    ['running with a size', { value: Object.assign({}, RUNNING, { videoCodec: 'h264', videoWidth: 360, videoHeight: 800 }) }, 'Starting scrcpy stream...', true],
  ];
  await withViewer({}, async (page, opened) => {
    for (const [name, entry, status, active] of rows) {
      await page.evaluate((e) => window.__stubPageApi.setReply('start_screen_stream', e), entry);
      await start(page);
      const state = await viewer(page);
      assert.equal(state.message, status, name);
      assert.equal(state.active, active, name);
      assert.equal(state.native, false, name);
      assert.equal(await page.evaluate(() => screenStreamStarting), false, name);
      await page.evaluate(() => stopScreenStreamProbe());
    }
    const failures = opened.record.console.filter((line) => line.text.startsWith('scrcpy stream start failed:'));
    assert.equal(failures.length, 1);
  });
  await withViewer({ stub: { channel: false } }, async (page) => {
    await start(page);
    assert.equal((await viewer(page)).message, 'scrcpy stream failed: The shell’s message channel facility is unavailable, so the live screen cannot start');
    assert.deepEqual(await calls(page, 'start_screen_stream'), []);
  });
  // While the viewer is closed, or a device change is being saved, nothing starts.
  await withViewer({}, async (page) => {
    await page.evaluate(() => {
      deviceSelectionSaving = true;
    });
    await start(page);
    await page.evaluate(() => {
      deviceSelectionSaving = false;
      controlsOpen = false;
    });
    await start(page);
    assert.deepEqual(await calls(page, 'start_screen_stream'), []);
  });
});

test('a stop while the start is held: the released reply and that session\'s messages change nothing', async () => {
  await withViewer({ stub: { replies: { start_screen_stream: { hold: true } } } }, async (page) => {
    await start(page);
    const before = await viewer(page);
    assert.equal(before.message, 'Starting scrcpy stream...');
    page.evaluate(() => stopScreenStreamProbe());
    await settle(page);
    await send(page, { event: 'started', data: { control: true } });
    await send(page, { event: 'videoCodec', data: { codec: 'h264', width: 360, height: 800 } });
    await sendPacket(page, [0x65, 0x88], { key: true, seq: 1 });
    await page.evaluate(() =>
      window.__stubPageApi.release('start_screen_stream', { ok: true, running: true, controlConnected: true, videoCodec: 'h264', videoWidth: 360, videoHeight: 800 })
    );
    await settle(page);
    await page.clock.runFor(100);
    const after = await viewer(page);
    assert.deepEqual(after, Object.assign({}, before, { probe: false }));
    assert.deepEqual(await page.evaluate(() => [screenStreamStarting, screenVideoInputQueue.length, screenScrcpyVideoCodec]), [false, 0, null]);
    // The transport keeps the order: the stop reached the back-end after the start; nothing was acknowledged.
    const commands = await page.evaluate(() => window.__stubPageApi.commands().filter((name) => name.includes('screen')));
    assert.deepEqual(commands, ['start_screen_stream', 'stop_screen_stream']);
  });
});

test('acknowledgements: batched by four or 40 ms, per stream id, never for a bad packet, a failure told once', async (t) => {
  const spies = { queueScreenVideoFrame: null };
  const acks = async (page) => (await calls(page, 'acknowledge_screen_video')).map((call) => call.args);
  const queued = (page) => page.evaluate(() => window.__spyCalls.queueScreenVideoFrame.map((call) => call.args[0].sequence));
  const open = (body, replies) => withViewer({ spies, stub: { replies: Object.assign({ start_screen_stream: { value: RUNNING } }, replies) } }, async (page, opened) => {
    await start(page);
    await body(page, opened);
  });

  await t.test('three packets, then 40 ms of silence', () =>
    open(async (page) => {
      for (const seq of [1, 2, 3]) await sendPacket(page, [0x41, seq], { seq, stream: 9 });
      await settle(page);
      assert.deepEqual(await acks(page), []);
      await page.clock.runFor(39);
      assert.deepEqual(await acks(page), []);
      await page.clock.runFor(1);
      assert.deepEqual(await acks(page), [{ streamId: 9, sequence: 3 }]);
      assert.deepEqual(await queued(page), [1, 2, 3]);
      await page.clock.runFor(200);
      assert.equal((await acks(page)).length, 1);
    }));

  await t.test('four packets: at once, with the fourth', () =>
    open(async (page) => {
      for (const seq of [1, 2, 3, 4]) await sendPacket(page, [0x41, seq], { seq, stream: 9 });
      await settle(page);
      assert.deepEqual(await acks(page), [{ streamId: 9, sequence: 4 }]);
      await page.clock.runFor(100);
      assert.equal((await acks(page)).length, 1);
    }));

  await t.test('a new stream id restarts the count', () =>
    open(async (page) => {
      for (const seq of [1, 2, 3]) await sendPacket(page, [0x41, seq], { seq, stream: 9 });
      await sendPacket(page, [0x41, 1], { seq: 1, stream: 10 });
      await settle(page);
      assert.deepEqual(await acks(page), []);
      await page.clock.runFor(40);
      assert.deepEqual(await acks(page), [{ streamId: 10, sequence: 1 }]);
    }));

  await t.test('a bad packet is neither acknowledged nor queued', () =>
    open(async (page) => {
      await page.evaluate(() => window.__stubPageApi.channels.at(-1).onmessage(window.__screenPacket([], { seq: 1 })));
      assert.equal((await viewer(page)).message, 'Invalid video packet: Invalid video header');
      await page.evaluate(() => {
        const bytes = window.__screenPacket([0x41, 0x01], { seq: 2 });
        bytes[4] = 4;
        window.__stubPageApi.channels.at(-1).onmessage(bytes);
      });
      assert.equal((await viewer(page)).message, 'Invalid video packet: Invalid video payload');
      await page.clock.runFor(100);
      assert.deepEqual(await acks(page), []);
      assert.deepEqual(await queued(page), []);
    }));

  await t.test('a rejection "x" twice: one status, one console line', () =>
    open(
      async (page, opened) => {
        for (let seq = 1; seq <= 8; seq += 1) await sendPacket(page, [0x41, seq], { seq });
        await settle(page);
        assert.equal((await acks(page)).length, 2);
        assert.equal((await viewer(page)).message, 'Video delivery failed: x');
        const lines = opened.record.console.filter((line) => line.text.startsWith('Video delivery acknowledgment failed:'));
        assert.equal(lines.length, 1);
        assert.equal(await page.evaluate(() => screenVideoAckError), 'x');
      },
      { acknowledge_screen_video: { reject: 'x' } }
    ));

  await t.test('a stop drops the pending acknowledgement', () =>
    open(async (page) => {
      await sendPacket(page, [0x41, 1], { seq: 1 });
      await page.evaluate(() => stopScreenStreamProbe());
      await page.clock.runFor(100);
      assert.deepEqual(await acks(page), []);
    }));
});

test('statistics are evaluated at most once per 1,200 ms', async () => {
  await withViewer({ stub: { replies: { start_screen_stream: { value: RUNNING } } } }, async (page) => {
    await start(page);
    const stats = (bytesPerSecond, droppedFrames) => ({ event: 'stats', data: { bytesRead: 5000, frames: 0, bytesPerSecond, droppedFrames } });
    const figures = () => page.evaluate(() => ({ rate: screenVideoRate, drops: screenVideoTransportDrops, fps: screenVideoPaintFps, message: screenStatusMessage }));
    // [ms since start, bytes per second, dropped, painted before it, rate, drops, fps]
    const rows = [
      [0, 1000000, 3, 0, 8, 3, 0],
      [500, 2000000, 4, 0, 8, 3, 0],
      [1000, 3000000, 5, 0, 8, 3, 0],
      [1300, 4000000, 6, 13, 32, 6, 10],
    ];
    let at = 0;
    for (const [time, bps, dropped, painted, rate, drops, fps] of rows) {
      await page.clock.runFor(time - at);
      at = time;
      await page.evaluate((count) => {
        screenVideoFrameCount = count;
      }, painted);
      await send(page, stats(bps, dropped));
      const got = await figures();
      assert.deepEqual([got.rate, got.drops, got.fps], [rate, drops, fps], String(time));
    }
    assert.equal((await figures()).message, 'scrcpy stream 3.8 MB/s (4.9 KB total)');
  });
});

test('the status probe', async (t) => {
  const polls = async (page) => (await calls(page, 'get_screen_stream_status')).length;
  await t.test('polls every 1,500 ms until a picture is painted with native control', async () => {
    await withViewer({ stub: { replies: { start_screen_stream: { value: RUNNING }, get_screen_stream_status: { value: RUNNING } } } }, async (page) => {
      await start(page);
      await page.clock.runFor(1499);
      assert.equal(await polls(page), 0);
      await page.clock.runFor(1);
      assert.equal(await polls(page), 1);
      await page.clock.runFor(1500);
      assert.equal(await polls(page), 2);
      await page.evaluate(() => {
        screenVideoFirstFrameRendered = true;
      });
      await page.clock.runFor(1500);
      assert.equal(await polls(page), 3, 'painted, but no native control yet');
      await page.evaluate(() => {
        screenNativeControlActive = true;
      });
      await page.clock.runFor(1500);
      assert.equal(await polls(page), 3);
      assert.equal((await viewer(page)).probe, false);
    });
  });

  await t.test('one table of records and the status each leaves', async () => {
    // [record, status, kind, control, native]
    const rows = [
      [{ ok: true, running: true, lastServerLog: 'x' }, 'scrcpy server: x', 'waiting', false, false],
      [{ ok: true, running: true, controlConnected: true }, 'scrcpy connected; waiting for video metadata', 'waiting', true, false],
      [{ ok: true, running: true, controlConnected: false, videoCodec: 'h264', videoWidth: 360, videoHeight: 800 }, 'scrcpy h264 stream 360x800; native touch ready; waiting for first media frame', 'waiting', true, true],
      [{ ok: true, running: true, frames: 3, bytesPerSecond: 1048576 }, 'scrcpy received 3 frame(s); waiting for WebCodecs render (1.0 MB/s)', 'waiting', true, true],
      [{ ok: false, running: false }, 'scrcpy stream stopped', 'stopped', false, false],
      [{ ok: false, running: false, error: 'gone' }, 'scrcpy stream error: gone', 'error', false, false],
    ];
    await withViewer({ stub: { replies: { start_screen_stream: { value: RUNNING } } } }, async (page) => {
      await start(page);
      for (const [record, status, kind, control, native] of rows) {
        await page.evaluate((r) => window.__stubPageApi.setReply('get_screen_stream_status', { value: r }), record);
        await page.clock.runFor(1500);
        await settle(page);
        const state = await viewer(page);
        assert.deepEqual([state.message, state.kind, state.control, state.native], [status, kind, control, native], JSON.stringify(record));
      }
    });
  });

  await t.test('a failing poll is only written to the console', async () => {
    await withViewer({ stub: { replies: { start_screen_stream: { value: RUNNING }, get_screen_stream_status: { reject: 'nope' } } } }, async (page, opened) => {
      await start(page);
      await page.clock.runFor(1500);
      await settle(page);
      assert.equal((await viewer(page)).message, 'scrcpy connected; waiting for video metadata');
      assert.equal(opened.record.console.filter((line) => line.text.startsWith('scrcpy stream status poll failed:')).length, 1);
    });
  });
});

test('native control, one row per place that sets it', async () => {
  await withViewer({ stub: { replies: { start_screen_stream: { hold: true } } } }, async (page) => {
    const release = (reply) => page.evaluate((r) => window.__stubPageApi.release('start_screen_stream', r), reply);
    const poll = async (record) => {
      await page.evaluate((r) => window.__stubPageApi.setReply('get_screen_stream_status', { value: r }), record);
      await page.clock.runFor(1500);
      await settle(page);
    };
    // [what happens, control connected, native control]
    const steps = [
      ['session start', () => start(page), false, false],
      ['started, control true', () => send(page, { event: 'started', data: { control: true } }), true, false],
      ['start fails: control unchanged', async () => { await release({ ok: false, running: false, error: 'x' }); await settle(page); }, true, false],
      ['stop', () => page.evaluate(() => stopScreenStreamProbe()), false, false],
      ['start again', () => start(page), false, false],
      ['started, control false', () => send(page, { event: 'started', data: { control: false } }), false, false],
      ['videoCodec with a size', () => send(page, { event: 'videoCodec', data: { codec: 'h264', width: 360, height: 800 } }), false, false],
      ['start reply running with control', async () => { await release(Object.assign({}, RUNNING, { controlConnected: true })); await settle(page); }, true, true],
      ['started again, control true', () => send(page, { event: 'started', data: { control: true } }), true, false],
      ['firstFrame', () => send(page, { event: 'firstFrame', data: { bytesRead: 10, elapsedMs: 5 } }), true, true],
      ['a running record without control', () => poll({ ok: true, running: true, controlConnected: false }), true, true],
      ['a record not running', () => poll({ ok: true, running: false }), false, false],
      ['a running record with control', () => poll({ ok: true, running: true, controlConnected: true }), true, true],
      ['error', () => send(page, { event: 'error', data: { error: 'e' } }), false, false],
      ['started, then stopped', async () => { await send(page, { event: 'started', data: { control: true } }); await send(page, { event: 'stopped', data: {} }); }, false, false],
    ];
    for (const [name, action, control, native] of steps) {
      await action();
      const state = await viewer(page);
      assert.deepEqual([state.control, state.native], [control, native], name);
    }
  });
});
