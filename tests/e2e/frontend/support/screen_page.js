// The live screen viewer's page for the browser tests: the page with the stand-in page API (and, when asked,
// the Playwright clock), the Controls layout fragment in the view root and the viewer marked open, plus a
// maker of the stream's binary video packets in the page (`__screenPacket`).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { openPage, LOADED_MACHINE_WAIT_MS } = require('./browser.js');

const CONTROLS_FRAGMENT = fs.readFileSync(path.join(__dirname, '../fixtures/layout/controls.html'), 'utf8');

// A packet as the page API hands a channel's binary message: a Uint8Array that starts at byte 4 of its buffer
// (the channel id's place). payload: an array of numbers or a Uint8Array; o: {config, key, pts, seq, stream}.
function installPacketMaker() {
  window.__screenPacket = (payload, o) => {
    const options = o || {};
    const body = Uint8Array.from(payload);
    const buffer = new ArrayBuffer(4 + 32 + body.length);
    const bytes = new Uint8Array(buffer, 4);
    const view = new DataView(buffer, 4);
    bytes.set([0x51, 0x58, 0x56, 0x31]);
    bytes[4] = (options.config ? 1 : 0) | (options.key ? 2 : 0);
    const u64 = (offset, value) => {
      view.setUint32(offset, Math.floor(value / 4294967296));
      view.setUint32(offset + 4, value % 4294967296);
    };
    u64(8, options.pts || 0);
    u64(16, options.seq || 1);
    view.setUint32(24, options.stream === undefined ? 7 : options.stream);
    view.setUint32(28, body.length);
    bytes.set(body, 32);
    return bytes;
  };
}

// options: those of openPage (stub, clock, spies, beforeLoad), and initScripts (more init scripts, as
// sources, added before the page loads).
async function openViewer(session, options) {
  const settings = Object.assign({}, options || {});
  const initScripts = settings.initScripts || [];
  const beforeLoad = settings.beforeLoad;
  settings.beforeLoad = async (page, context) => {
    await page.addInitScript(installPacketMaker);
    for (const content of initScripts) await page.addInitScript({ content });
    if (beforeLoad) await beforeLoad(page, context);
  };
  const opened = await openPage(session, settings);
  await opened.page.evaluate((fragment) => {
    document.getElementById('view-root').innerHTML = fragment;
    controlsOpen = true;
  }, CONTROLS_FRAGMENT);
  return opened;
}

// Each evaluation is a task of its own, so the promise chains of the replies have run by its end (no timer: the
// clock may be paused).
async function settle(page, rounds) {
  for (let i = 0; i < (rounds || 4); i += 1) await page.evaluate(() => 0);
}

// Waits for `predicate` in the page (a stream's event) with a loaded machine's margin; when the wait runs out, it
// says where the stream stood: the decoder, its queues, the backlog resets, the back-end's drops, the skipped
// deltas, and what a test's own init script recorded in window.__painted and window.__configured.
async function waitForStream(page, predicate, arg) {
  try {
    await page.waitForFunction(predicate, arg, { timeout: LOADED_MACHINE_WAIT_MS });
  } catch (error) {
    const state = await page.evaluate(() => ({
      status: screenStatusMessage,
      inputFrames: screenVideoInputFrameCount,
      keyFrames: screenVideoKeyFrameCount,
      queued: screenVideoInputQueue.length,
      decoded: screenVideoDecodedChunkCount,
      painted: screenVideoFrameCount,
      decoder: screenVideoDecoderState,
      decoderError: screenVideoDecoderError,
      decodeQueue: screenVideoDecoder ? screenVideoDecoder.decodeQueueSize : null,
      resets: screenVideoOverloadResets,
      transportDrops: screenVideoTransportDrops,
      skipped: screenVideoSkippedDeltaFrames,
      paintedPts: window.__painted ? window.__painted.map((picture) => picture.pts) : null,
      configured: window.__configured || null,
    }));
    throw new Error(error.message + ' ' + JSON.stringify(state));
  }
}

module.exports = { openViewer, settle, waitForStream, CONTROLS_FRAGMENT };
