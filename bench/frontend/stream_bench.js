// The live screen's benchmarks (measured, not asserted), Chromium on app_test_server with the browser's own
// WebCodecs; each figure beside its reference in the same page, as a ratio.
// - Latency, 1080 × 2400 at 30 fps: the simulated server's send (`<scenario>.sent`, wall clock) to the page's
//   paint, median and p95, vs the same frames decoded and painted from memory in the same page (goal: median
//   at most 1.5 × the reference's).
// - Frame rate at the stream's maximum settings (max size 0, 240 fps, 256 Mbit/s, read back from the server's
//   command line), a 1080 × 2400 clip at 120 fps looped for 10 s: pictures decoded and painted per second,
//   transport drops and overload resets, vs the clip decoded from memory as fast as the page can (goals: decoded
//   at least 0.95 × the lower of the clip's rate and the reference; painted at least 0.95 × the lower of that
//   and the page's animation-frame rate; no drops after the first second).
// - Memory: app_test_server's resident size over 30 s under a page that stops acknowledging and reading (its
//   acknowledgements suppressed, its script busy) vs the same stream with a reading page (goal: at most 64 MiB
//   + 16 MiB above the reference, under 4 MiB growth in the last 10 s, `droppedFrames` rising).
// - Touch to device: a press on the canvas (Playwright's mouse) to its bytes at the simulated server (the
//   server's per-read time lines), vs the page calling `transport.sendScreenControl` with the same fields (goal:
//   at most 1.2 × the reference's median).
// - A 1,000-move drag at 1 kHz: control calls made vs replies received, and the most moves on their way at once.
// Needs CORVANE_APP_TEST_SERVER, CORVANE_H264_CLIP_TOOL and CORVANE_BENCH_OUTPUT (a scratch folder).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchChromium } = require('../../tests/e2e/frontend/support/test_access.js');
const { CHROMIUM_ARGS } = require('../../tests/e2e/frontend/support/browser.js');
const { CONTROLS_FRAGMENT } = require('../../tests/e2e/frontend/support/screen_page.js');
const { startAppServer, makeClip } = require('../../tests/e2e/frontend/support/app_server.js');

const WIDTH = 1080;
const HEIGHT = 2400;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const quantile = (values, q) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN;
};
const residentBytes = (pid) => {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((text) => text.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) * 1024;
};
const mib = (bytes) => (bytes / 1048576).toFixed(1);

// Counters of the page: every decoded picture and every paint with its time and the picture's timestamp, and
// the payloads of the packets as queued (for the reference runs from memory).
function installProbes() {
  window.__bench = { decoded: 0, paints: [], chunks: [], keep: false };
  document.addEventListener('DOMContentLoaded', () => {
    const render = window.renderDecodedScreenFrame;
    window.renderDecodedScreenFrame = (picture) => {
      window.__bench.decoded += 1;
      render(picture);
    };
    // The viewer's state is in the page script's own bindings, read here by name.
    const paint = window.paintScreenVideoFrame;
    window.paintScreenVideoFrame = () => {
      const picture = screenVideoPendingDisplay;
      const timestamp = picture ? picture.timestamp : null;
      const before = screenVideoFrameCount;
      paint();
      if (timestamp !== null && screenVideoFrameCount > before) {
        window.__bench.paints.push({ timestamp, at: performance.timeOrigin + performance.now() });
        if (!window.__bench.setup) {
          window.__bench.setup = {
            label: screenVideoDecoderConfigLabel,
            format: screenVideoDecoderBitstreamFormat,
            configChunk: screenVideoConfigChunk,
            dims: screenDimensions,
          };
        }
      }
    };
    const queue = window.queueScreenVideoFrame;
    window.queueScreenVideoFrame = (frame) => {
      if (window.__bench.keep) window.__bench.chunks.push({ data: frame.data.slice(), config: frame.config, keyFrame: frame.keyFrame, ptsUs: frame.ptsUs });
      queue(frame);
    };
  });
}

async function openStreamPage(browser, server, options) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(180000);
  await page.addInitScript({ content: server.initScript });
  await page.addInitScript(installProbes);
  await page.goto(server.origin + '/index.html');
  await page.waitForFunction(() => document.getElementById('ws-label').textContent === 'Connected');
  await page.evaluate(
    ([fragment, keep, acknowledge]) => {
      window.__bench.keep = keep;
      if (!acknowledge) window.transport.acknowledgeScreenVideo = () => new Promise(() => {});
      document.getElementById('view-root').innerHTML = fragment;
      controlsOpen = true;
      startScreenStreamProbe();
    },
    [CONTROLS_FRAGMENT, Boolean(options.keep), options.acknowledge !== false]
  );
  return { page, context };
}

// In the page: the kept chunks decoded with the viewer's configuration, paced by their times (paced) or as fast
// as the decoder takes them; each picture painted on the next animation frame. Latency from the feed to the
// paint; rates over the run.
function decodeFromMemory(paced) {
  const chunks = window.__bench.chunks.filter((chunk) => !chunk.config);
  // The configuration the viewer took for its first paint, with the framing it feeds.
  const { label, format, configChunk, dims } = window.__bench.setup;
  const savedChunk = screenVideoConfigChunk;
  const savedPreference = screenVideoDecoderFormatPreference;
  screenVideoConfigChunk = configChunk;
  screenVideoDecoderFormatPreference = format;
  const candidates = buildScreenVideoDecoderConfigs(getScreenVideoCodecString(configChunk), null);
  screenVideoConfigChunk = savedChunk;
  screenVideoDecoderFormatPreference = savedPreference;
  const chosen = candidates.find((candidate) => candidate.label === label);
  const canvas = document.createElement('canvas');
  canvas.width = dims.width;
  canvas.height = dims.height;
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const fed = new Map();
  const latencies = [];
  let decoded = 0;
  let painted = 0;
  let pending = null;
  let frame = null;
  return new Promise((resolve, reject) => {
    const started = performance.now();
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      const seconds = (performance.now() - started) / 1000;
      resolve({ latencies, decodedPerSecond: decoded / seconds, paintedPerSecond: painted / seconds, decoded, painted });
    };
    const decoder = new VideoDecoder({
      output: (picture) => {
        decoded += 1;
        if (pending) pending.close();
        pending = picture;
        if (frame === null) {
          frame = requestAnimationFrame(() => {
            frame = null;
            const shown = pending;
            pending = null;
            if (!shown) return;
            context.drawImage(shown, 0, 0, canvas.width, canvas.height);
            painted += 1;
            const at = fed.get(shown.timestamp);
            if (at !== undefined) latencies.push(performance.now() - at);
            shown.close();
            if (decoded === chunks.length) finish();
          });
        }
      },
      error: reject,
    });
    decoder.configure(chosen.config);
    let timestamp = 0;
    const feed = (chunk) => {
      timestamp += 1;
      const data = format === 'avc' ? h264AnnexBToAvcc(normalizeH264AnnexB(chunk.data), { dropParameterSets: true }) : chunk.keyFrame && !hasH264ParameterSets(chunk.data) ? concatUint8Arrays(configChunk, chunk.data) : chunk.data;
      fed.set(timestamp, performance.now());
      decoder.decode(new EncodedVideoChunk({ type: timestamp === 1 || chunk.keyFrame ? 'key' : 'delta', timestamp, data }));
    };
    if (!paced) {
      // As fast as the decoder takes them, its queue kept short.
      let next = 0;
      const pump = () => {
        while (next < chunks.length && decoder.decodeQueueSize < 4) feed(chunks[next++]);
        if (next < chunks.length) setTimeout(pump, 0);
        else decoder.flush().then(() => setTimeout(finish, 100), reject);
      };
      pump();
      return;
    }
    const first = chunks[0].ptsUs;
    chunks.forEach((chunk) => setTimeout(() => feed(chunk), (chunk.ptsUs - first) / 1000));
    setTimeout(() => decoder.flush().then(() => setTimeout(finish, 200), reject), (chunks.at(-1).ptsUs - first) / 1000 + 50);
  });
}

async function latency(browser, clips) {
  const server = await startAppServer({ clip: clips.thirty.clip, pace: 'pts', after: 'hold' });
  try {
    const { page, context } = await openStreamPage(browser, server, { keep: true });
    await page.waitForFunction((frames) => window.__bench.decoded >= frames, clips.thirty.frames);
    await sleep(500);
    const paints = await page.evaluate(() => window.__bench.paints);
    const sentAt = new Map();
    // The first line is the configuration; the first frame's time 0 reaches the decoder as 16,667 µs.
    for (const line of server.sent().slice(1)) sentAt.set(line.pts > 0 ? line.pts : 16667, line.real_ns / 1e6);
    const latencies = paints.map((paint) => paint.at - sentAt.get(paint.timestamp)).filter(Number.isFinite);
    const reference = await page.evaluate(decodeFromMemory, true);
    await page.evaluate(() => stopScreenStreamProbe());
    await context.close();
    return {
      median: quantile(latencies, 0.5),
      p95: quantile(latencies, 0.95),
      paints: latencies.length,
      refMedian: quantile(reference.latencies, 0.5),
      refP95: quantile(reference.latencies, 0.95),
    };
  } finally {
    await server.close();
  }
}

async function frameRate(browser, clips) {
  const settings = { stream_max_size: 0, stream_max_fps: 240, stream_bit_rate_mbps: 256 };
  const server = await startAppServer({ clip: clips.fast.clip, pace: 'pts', loop: 10, after: 'hold', settings });
  try {
    const { page, context } = await openStreamPage(browser, server, { keep: true });
    await page.waitForFunction(() => screenVideoFirstFrameRendered);
    const command = (await server.serverCommand()) || [];
    const readings = [];
    for (let second = 0; second < 11; second += 1) {
      readings.push(
        await page.evaluate(async () => {
          const status = await window.corvaneShell.invoke('get_screen_stream_status', {});
          return { at: performance.now(), decoded: window.__bench.decoded, painted: screenVideoFrameCount, drops: status.droppedFrames, overloads: screenVideoOverloadResets };
        })
      );
      await sleep(1000);
    }
    const animationRate = await page.evaluate(
      () =>
        new Promise((done) => {
          let count = 0;
          const start = performance.now();
          const tick = () => {
            count += 1;
            if (performance.now() - start < 2000) requestAnimationFrame(tick);
            else done(count / ((performance.now() - start) / 1000));
          };
          requestAnimationFrame(tick);
        })
    );
    await page.evaluate(() => stopScreenStreamProbe());
    // The reference: one loop of the clip, from memory, as fast as the page can.
    await page.evaluate(() => {
      window.__bench.chunks = window.__bench.chunks.slice(0, 121);
    });
    const reference = await page.evaluate(decodeFromMemory, false);
    await context.close();
    const first = readings[1];
    const last = readings.at(-1);
    const seconds = (last.at - first.at) / 1000;
    return {
      settings: command.filter((arg) => /^(max_size|max_fps|video_bit_rate)=/.test(arg)),
      decodedPerSecond: (last.decoded - first.decoded) / seconds,
      paintedPerSecond: (last.painted - first.painted) / seconds,
      dropsAfterFirstSecond: last.drops - first.drops,
      drops: last.drops,
      overloads: last.overloads,
      animationRate,
      refDecoded: reference.decodedPerSecond,
    };
  } finally {
    await server.close();
  }
}

async function memory(browser, clips, reading) {
  const server = await startAppServer({ clip: clips.thirty.clip, pace: 'pts', loop: 40, after: 'hold' });
  try {
    const { page, context } = await openStreamPage(browser, server, { acknowledge: reading });
    await page.waitForFunction(() => screenVideoFirstFrameRendered);
    // A second page on the same bridge reads the stream's status while the first one is busy.
    const watcher = await context.newPage();
    await watcher.addInitScript({ content: server.initScript });
    await watcher.goto(server.origin + '/index.html');
    await watcher.waitForFunction(() => document.getElementById('ws-label').textContent === 'Connected');
    if (!reading) page.evaluate(() => {
      const end = Date.now() + 31000;
      while (Date.now() < end) {
        // the page's script is busy: nothing is read
      }
    }).catch(() => {});
    const samples = [];
    const drops = [];
    for (let second = 0; second <= 30; second += 1) {
      samples.push(residentBytes(server.pid));
      if (second % 10 === 0) drops.push((await watcher.evaluate(() => window.corvaneShell.invoke('get_screen_stream_status', {}))).droppedFrames);
      await sleep(1000);
    }
    await context.close();
    return { peak: Math.max(...samples), lastTenGrowth: samples.at(-1) - samples[20], drops };
  } finally {
    await server.close();
  }
}

// The wall-clock times of the server's reads of control bytes, one a read.
function controlReads(server) {
  const file = server.controlFile + '.log';
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line).real_ns / 1e6);
}

async function nextRead(server, count) {
  for (let i = 0; i < 400; i += 1) {
    const reads = controlReads(server);
    if (reads.length > count) return reads[count];
    await sleep(5);
  }
  return NaN;
}

async function touch(browser, clips) {
  const server = await startAppServer({ clip: clips.thirty.clip, pace: 'pts', loop: 40, after: 'hold' });
  try {
    const { page, context } = await openStreamPage(browser, server, {});
    await page.waitForFunction(() => screenVideoFirstFrameRendered && screenNativeControlActive);
    await page.evaluate(() => {
      setupScreenTouch();
      window.addEventListener('pointerdown', (event) => {
        window.__pressAt = performance.timeOrigin + event.timeStamp;
      }, true);
    });
    const frame = await page.evaluate(() => {
      const box = document.getElementById('screen-stream-frame').getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    });
    const pressed = [];
    const direct = [];
    for (let i = 0; i < 20; i += 1) {
      let reads = controlReads(server).length;
      await page.mouse.move(frame.x, frame.y);
      await page.mouse.down();
      const arrived = await nextRead(server, reads);
      pressed.push(arrived - (await page.evaluate(() => window.__pressAt)));
      await page.mouse.up();
      await page.waitForFunction(() => screenStatusMessage.startsWith('Native touch up'));
      await sleep(50);
      reads = controlReads(server).length;
      const sentAt = await page.evaluate(() => {
        const dims = getActiveScreenDimensions();
        const at = performance.timeOrigin + performance.now();
        window.transport.sendScreenControl({ eventType: 'touch', action: 'down', x: 540, y: 1200, width: dims.width, height: dims.height });
        return at;
      });
      direct.push((await nextRead(server, reads)) - sentAt);
      await page.evaluate(() => {
        const dims = getActiveScreenDimensions();
        return window.transport.sendScreenControl({ eventType: 'touch', action: 'up', x: 540, y: 1200, width: dims.width, height: dims.height });
      });
      await sleep(50);
    }
    // A drag of 1,000 moves, one a millisecond, through the page's own handlers.
    const drag = await page.evaluate(async () => {
      const transport = window.transport;
      const send = transport.sendScreenControl;
      let calls = 0;
      let replies = 0;
      let inFlight = 0;
      let most = 0;
      transport.sendScreenControl = (event) => {
        calls += event.action === 'move' ? 1 : 0;
        inFlight += event.action === 'move' ? 1 : 0;
        most = Math.max(most, inFlight);
        return send(event).finally(() => {
          if (event.action === 'move') {
            replies += 1;
            inFlight -= 1;
          }
        });
      };
      const frame = document.getElementById('screen-stream-frame');
      const box = frame.getBoundingClientRect();
      // Across the picture, which the frame letterboxes.
      const picture = getContainedMediaRect(box, getActiveScreenDimensions());
      const at = (kind, step) =>
        frame.dispatchEvent(new PointerEvent(kind, { pointerId: 9, pointerType: 'touch', button: 0, clientX: box.left + picture.left + picture.width * (0.2 + (0.6 * step) / 1000), clientY: box.top + box.height / 2, bubbles: true, cancelable: true }));
      at('pointerdown', 0);
      const start = performance.now();
      for (let step = 1; step <= 1000; step += 1) {
        while (performance.now() - start < step) await new Promise((done) => setTimeout(done, 0));
        at('pointermove', step);
      }
      const seconds = (performance.now() - start) / 1000;
      at('pointerup', 1000);
      while (inFlight > 0) await new Promise((done) => setTimeout(done, 5));
      transport.sendScreenControl = send;
      return { calls, replies, most, seconds };
    });
    await context.close();
    return { pressed, direct, drag };
  } finally {
    await server.close();
  }
}

async function main() {
  const scratch = process.env.CORVANE_BENCH_OUTPUT || fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-stream-bench-'));
  const clips = {
    thirty: Object.assign(makeClip(path.join(scratch, 'clip-30'), 90, WIDTH, HEIGHT, 30, 30), { frames: 90 }),
    fast: Object.assign(makeClip(path.join(scratch, 'clip-120'), 120, WIDTH, HEIGHT, 120, 120), { frames: 120 }),
  };
  const browser = await launchChromium(CHROMIUM_ARGS);
  try {
    const late = await latency(browser, clips);
    console.log(`stream latency 1080x2400@30: median ${late.median.toFixed(1)} ms, p95 ${late.p95.toFixed(1)} ms over ${late.paints} paints`);
    console.log(`  vs decoded from memory: median ${late.refMedian.toFixed(1)} ms, p95 ${late.refP95.toFixed(1)} ms; ratio ${(late.median / late.refMedian).toFixed(2)} (goal <= 1.5)`);
    const rate = await frameRate(browser, clips);
    const decodeGoal = 0.95 * Math.min(120, rate.refDecoded);
    const paintGoal = 0.95 * Math.min(Math.min(120, rate.refDecoded), rate.animationRate);
    console.log(`stream frame rate 1080x2400@120 at ${rate.settings.join(' ')}: decoded ${rate.decodedPerSecond.toFixed(1)}/s, painted ${rate.paintedPerSecond.toFixed(1)}/s, transport drops ${rate.drops} (${rate.dropsAfterFirstSecond} after the first second), overload resets ${rate.overloads}`);
    console.log(`  vs from memory ${rate.refDecoded.toFixed(1)}/s, animation frames ${rate.animationRate.toFixed(1)}/s: decoded ratio ${(rate.decodedPerSecond / Math.min(120, rate.refDecoded)).toFixed(2)} (goal >= 0.95, ${decodeGoal.toFixed(1)}/s), painted ratio ${(rate.paintedPerSecond / Math.min(Math.min(120, rate.refDecoded), rate.animationRate)).toFixed(2)} (goal >= 0.95, ${paintGoal.toFixed(1)}/s)`);
    const touched = await touch(browser, clips);
    console.log(`touch to device: median ${quantile(touched.pressed, 0.5).toFixed(1)} ms, p95 ${quantile(touched.pressed, 0.95).toFixed(1)} ms`);
    console.log(`  vs transport.sendScreenControl from the page: median ${quantile(touched.direct, 0.5).toFixed(1)} ms; ratio ${(quantile(touched.pressed, 0.5) / quantile(touched.direct, 0.5)).toFixed(2)} (goal <= 1.2)`);
    console.log(`a 1,000-move drag over ${touched.drag.seconds.toFixed(2)} s: ${touched.drag.calls} move calls, ${touched.drag.replies} replies, at most ${touched.drag.most} on their way at once`);
    const reading = await memory(browser, clips, true);
    const stalled = await memory(browser, clips, false);
    console.log(`stream memory, a page that stops reading: peak ${mib(stalled.peak)} MiB, last 10 s growth ${mib(stalled.lastTenGrowth)} MiB, droppedFrames ${stalled.drops.join(' → ')}`);
    console.log(`  vs a reading page: peak ${mib(reading.peak)} MiB; above it ${mib(stalled.peak - reading.peak)} MiB (goal <= 80 MiB, growth < 4 MiB, drops rising)`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
