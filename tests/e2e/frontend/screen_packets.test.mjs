// The live screen viewer's reader of the stream's video packets, its status kinds and waiting labels
// (static-src/app/screen.js, imported as it is).
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importAppModules, setPageState } = require('./support/page_modules.js');

const modules = await importAppModules();
const screen = modules['screen.js'];
const video = modules['video.js'];
const { parseScreenVideoPacket, bytesToUint8Array } = screen;

// The viewer as the page starts: closed, no decoder, no frames; then `state` set through its owners.
function viewerPage(state = {}) {
  video.resetScreenVideoDecoder();
  video.resetScreenVideoSession();
  modules['controls.js'].setControlsOpen(false);
  setPageState(modules, state);
  return { exports: screen };
}

// A packet as the back-end frames it; `fields` may break any part of it.
function packet(fields = {}) {
  const payload = fields.payload || [0x65, 0x88, 0x84];
  const bytes = new Uint8Array(32 + payload.length);
  const view = new DataView(bytes.buffer);
  bytes.set(fields.magic || [0x51, 0x58, 0x56, 0x31], 0);
  bytes[4] = fields.flags ?? 2;
  const u64 = (offset, value) => {
    view.setUint32(offset, Math.floor(value / 4294967296));
    view.setUint32(offset + 4, value % 4294967296);
  };
  u64(8, fields.ptsUs ?? 33333);
  u64(16, fields.sequence ?? 7);
  view.setUint32(24, fields.streamId ?? 3);
  view.setUint32(28, fields.length ?? payload.length);
  bytes.set(payload, 32);
  return bytes;
}

const errorOf = (input) => {
  try {
    parseScreenVideoPacket(input);
    return null;
  } catch (error) {
    return error.message;
  }
};

test('a malformed packet is refused with what is wrong in it', () => {
  const twoPow53 = 2 ** 53;
  const cases = [
    ['the header alone', new Uint8Array(packet().buffer, 0, 32), 'Invalid video header'],
    ['the text QXV2', packet({ magic: [0x51, 0x58, 0x56, 0x32] }), 'Invalid video header'],
    ['nothing', null, 'Invalid video header'],
    ['not bytes', 'QXV1', 'Invalid video header'],
    ['a length field one less than the payload', packet({ length: 2 }), 'Invalid video payload'],
    ['a length field one more than the payload', packet({ length: 4 }), 'Invalid video payload'],
    ['flags 4', packet({ flags: 4 }), 'Invalid video payload'],
    ['flags 0x83', packet({ flags: 0x83 }), 'Invalid video payload'],
    ['a sequence of 2^53', packet({ sequence: twoPow53 }), 'Invalid video timestamp or sequence'],
    ['a timestamp of 2^53', packet({ ptsUs: twoPow53 }), 'Invalid video timestamp or sequence'],
    ['a sequence of 2^64 - 1', packet({ sequence: 2 ** 64 - 2048 }), 'Invalid video timestamp or sequence'],
    ['a sequence of 2^53 - 1', packet({ sequence: twoPow53 - 1 }), null],
    ['flags 3', packet({ flags: 3 }), null],
  ];
  for (const [name, input, expected] of cases) assert.equal(errorOf(input), expected, name);
});

test('a packet\'s fields and payload', () => {
  const cases = [
    [{ flags: 0 }, { config: false, keyFrame: false }],
    [{ flags: 1 }, { config: true, keyFrame: false }],
    [{ flags: 2 }, { config: false, keyFrame: true }],
    [{ flags: 3 }, { config: true, keyFrame: true }],
  ];
  for (const [fields, flags] of cases) {
    const parsed = parseScreenVideoPacket(packet({ ...fields, ptsUs: 2 ** 40 + 5, sequence: 2 ** 53 - 1, streamId: 0xfffffffe }));
    assert.deepEqual(
      { config: parsed.config, keyFrame: parsed.keyFrame, ptsUs: parsed.ptsUs, sequence: parsed.sequence, streamId: parsed.streamId },
      { ...flags, ptsUs: 2 ** 40 + 5, sequence: 2 ** 53 - 1, streamId: 0xfffffffe }
    );
    assert.deepEqual(Array.from(parsed.data), [0x65, 0x88, 0x84]);
  }
});

test('every form a channel message comes in parses alike, its payload a view', () => {
  const bytes = packet({ payload: [0x41, 0x9a, 0x00, 0x11] });
  // As the page API hands channel messages: a view that starts inside a larger buffer.
  const shifted = new Uint8Array(bytes.length + 4);
  shifted.set(bytes, 4);
  const inside = shifted.subarray(4);
  const forms = [
    ['a Uint8Array at byte 4 of its buffer', inside, inside.buffer],
    ['a DataView', new DataView(shifted.buffer, 4), shifted.buffer],
    ['an ArrayBuffer', bytes.buffer, bytes.buffer],
    ['a plain array', Array.from(bytes), null],
    ['a Uint16Array over the same bytes', new Uint16Array(bytes.buffer), bytes.buffer],
  ];
  for (const [name, form, buffer] of forms) {
    const parsed = parseScreenVideoPacket(form);
    assert.deepEqual(Array.from(parsed.data), [0x41, 0x9a, 0x00, 0x11], name);
    assert.equal(parsed.sequence, 7, name);
    if (buffer) assert.equal(parsed.data.buffer, buffer, `${name}: the payload is a view on the message's buffer`);
  }
  for (const other of [undefined, null, 7, 'x', { length: 40 }]) assert.equal(bytesToUint8Array(other), null);
});

test('a status line\'s kind, from its words', () => {
  const cases = [
    ['Viewer closed', true, false, 'closed'],
    ['WebCodecs unavailable; scrcpy video cannot render in this WebView', true, false, 'unsupported'],
    ['scrcpy h265 stream is not supported by this viewer yet', true, false, 'unsupported'],
    ['scrcpy stream error: x', true, false, 'error'],
    ['Video delivery failed: x', true, false, 'error'],
    ['Video delivery failed: x', true, true, 'streaming'],
    ['Starting scrcpy stream...', true, false, 'starting'],
    ['scrcpy connected; waiting for video', true, false, 'waiting'],
    ['scrcpy received 3 frame(s); configuring WebCodecs', true, false, 'waiting'],
    ['Live stream ready', true, true, 'streaming'],
    ['scrcpy stream receiving video (2.0 KB in 120ms)', true, false, 'streaming'],
    ['scrcpy stream stopped', true, false, 'stopped'],
    ['hello', true, false, 'waiting'],
    ['', true, false, 'waiting'],
    ['Live stream ready', false, true, 'closed'],
    ['scrcpy stream error: x', false, false, 'closed'],
  ];
  for (const [message, open, painted, kind] of cases) {
    const { exports } = viewerPage({ controlsOpen: open, screenVideoFirstFrameRendered: painted });
    assert.equal(exports.inferScreenStatusKind(message), kind, `${message} (open ${open}, painted ${painted})`);
  }
});

test('the waiting label: one row per state of the decoder, the first that applies', () => {
  const cases = [
    ['an error recorded', { screenVideoDecoderError: 'x (avc1 avc, hardware)', screenVideoDecoderState: 'unsupported' }, 'WebCodecs decoder error: x (avc1 avc, hardware)'],
    ['unsupported', { screenVideoDecoderState: 'unsupported', screenVideoDecodedChunkCount: 2 }, 'WebCodecs H.264 decoder unavailable'],
    ['checking', { screenVideoDecoderState: 'checking' }, 'scrcpy received 5 frame(s); configuring WebCodecs (1.0 MB/s)'],
    ['configuring', { screenVideoDecoderState: 'configuring', screenVideoDecodedChunkCount: 2 }, 'scrcpy received 5 frame(s); configuring WebCodecs (1.0 MB/s)'],
    [
      'chunks decoded',
      {
        screenVideoDecoderState: 'ready',
        screenVideoDecodedChunkCount: 2,
        screenVideoDecoder: { decodeQueueSize: 3 },
        screenVideoDecoderConfigLabel: 'avc1.42C01E avc, hardware',
        screenVideoSkippedDeltaFrames: 4,
      },
      'scrcpy fed 2 chunk(s) to WebCodecs; waiting for render (queue 3) [avc1.42C01E avc, hardware] (1.0 MB/s)',
    ],
    ['chunks decoded, no decoder, no label', { screenVideoDecodedChunkCount: 1 }, 'scrcpy fed 1 chunk(s) to WebCodecs; waiting for render (queue 0) (1.0 MB/s)'],
    ['deltas skipped, no key frame', { screenVideoSkippedDeltaFrames: 4, screenVideoInputFrameCount: 4 }, 'scrcpy received 5 frame(s); waiting for H.264 key frame (4 delta skipped) (1.0 MB/s)'],
    ['deltas skipped after a key frame', { screenVideoSkippedDeltaFrames: 4, screenVideoKeyFrameCount: 1, screenVideoInputFrameCount: 6 }, 'scrcpy received 5 frame(s); feeding WebCodecs (1.0 MB/s)'],
    ['input taken', { screenVideoInputFrameCount: 1 }, 'scrcpy received 5 frame(s); feeding WebCodecs (1.0 MB/s)'],
    ['otherwise', {}, 'scrcpy received 5 frame(s); waiting for WebCodecs render (1.0 MB/s)'],
  ];
  for (const [name, state, label] of cases) {
    const { exports } = viewerPage(state);
    assert.equal(exports.screenVideoWaitingLabel(5, 1048576), label, name);
  }
  const { exports } = viewerPage();
  assert.equal(exports.screenVideoWaitingLabel(), 'scrcpy received 0 frame(s); waiting for WebCodecs render', 'no rate');
});
