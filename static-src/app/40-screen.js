// The live screen viewer's stream client. Built so far: the reader of the stream's binary video packets and
// the status texts' kinds and waiting label. Placeholder for the rest of the viewer, its touch and keys.

const SCREEN_VIDEO_HEADER_BYTES = 32;
const SCREEN_VIDEO_MAGIC = [0x51, 0x58, 0x56, 0x31]; // "QXV1"
const SCREEN_VIDEO_FLAG_CONFIG = 1;
const SCREEN_VIDEO_FLAG_KEY = 2;

let screenDimensions = null; // {width, height} of the video in device pixels, once known

function setupScreenTouch() {}
function syncScreenControls() {}

// A channel message's bytes as a Uint8Array over the same memory: a Uint8Array as it is, an ArrayBuffer or a
// plain array of numbers wrapped, any other view by its buffer, offset and length; anything else null. The
// checks read the values' internal kinds, so arrays of another realm are taken too.
function bytesToUint8Array(data) {
  if (data === null || data === undefined) return null;
  const kind = Object.prototype.toString.call(data);
  if (kind === '[object Uint8Array]') return data;
  if (kind === '[object ArrayBuffer]') return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (Array.isArray(data)) return Uint8Array.from(data);
  return null;
}

function readScreenVideoU32(bytes, offset) {
  return ((bytes[offset] << 24) >>> 0) + (bytes[offset + 1] << 16) + (bytes[offset + 2] << 8) + bytes[offset + 3];
}

function readScreenVideoU64(bytes, offset) {
  return readScreenVideoU32(bytes, offset) * 4294967296 + readScreenVideoU32(bytes, offset + 4);
}

// One video packet of the stream's channel, checked before any of it is used: a 32-byte header ("QXV1", the
// flags, the presentation time, the sequence number, the stream id and the payload's length, big-endian), then
// at least one payload byte. Throws an Error whose message names what is wrong; `data` is a view, not a copy.
function parseScreenVideoPacket(data) {
  const bytes = bytesToUint8Array(data);
  if (!bytes || bytes.length < SCREEN_VIDEO_HEADER_BYTES + 1) throw new Error('Invalid video header');
  for (let i = 0; i < SCREEN_VIDEO_MAGIC.length; i += 1) {
    if (bytes[i] !== SCREEN_VIDEO_MAGIC[i]) throw new Error('Invalid video header');
  }
  const flags = bytes[4];
  const length = readScreenVideoU32(bytes, 28);
  if (length !== bytes.length - SCREEN_VIDEO_HEADER_BYTES) throw new Error('Invalid video payload');
  if ((flags & ~(SCREEN_VIDEO_FLAG_CONFIG | SCREEN_VIDEO_FLAG_KEY)) !== 0) throw new Error('Invalid video payload');
  const ptsUs = readScreenVideoU64(bytes, 8);
  const sequence = readScreenVideoU64(bytes, 16);
  if (!Number.isSafeInteger(ptsUs) || !Number.isSafeInteger(sequence)) {
    throw new Error('Invalid video timestamp or sequence');
  }
  return {
    data: bytes.subarray(SCREEN_VIDEO_HEADER_BYTES),
    config: (flags & SCREEN_VIDEO_FLAG_CONFIG) !== 0,
    keyFrame: (flags & SCREEN_VIDEO_FLAG_KEY) !== 0,
    ptsUs,
    sequence,
    streamId: readScreenVideoU32(bytes, 24),
  };
}

// The kind of a status line, from its words: the first rule that applies.
function inferScreenStatusKind(message) {
  const text = String(message === null || message === undefined ? '' : message).toLowerCase();
  const has = (...words) => words.some((word) => text.includes(word));
  if (!controlsOpen || has('closed')) return 'closed';
  if (has('unsupported', 'not supported', 'unavailable')) return 'unsupported';
  if (has('error')) return 'error';
  if (has('failed')) return screenVideoFirstFrameRendered ? 'streaming' : 'error';
  if (has('starting')) return 'starting';
  if (has('waiting', 'configuring')) return 'waiting';
  if (has('ready', 'receiving', 'render')) return 'streaming';
  if (has('stopped')) return 'stopped';
  return 'waiting';
}

// The status while video arrives and no picture has been painted yet: what the decoder is waiting for.
function screenVideoWaitingLabel(frames = 0, bytesPerSecond = 0) {
  const rate = bytesPerSecond ? ` (${formatBytes(bytesPerSecond)}/s)` : '';
  const queue = screenVideoDecoder ? screenVideoDecoder.decodeQueueSize : 0;
  const config = screenVideoDecoderConfigLabel ? ` [${screenVideoDecoderConfigLabel}]` : '';
  if (screenVideoDecoderError) return `WebCodecs decoder error: ${screenVideoDecoderError}`;
  if (screenVideoDecoderState === 'unsupported') return 'WebCodecs H.264 decoder unavailable';
  if (screenVideoDecoderState === 'checking' || screenVideoDecoderState === 'configuring') {
    return `scrcpy received ${frames} frame(s); configuring WebCodecs${rate}`;
  }
  if (screenVideoDecodedChunkCount > 0) {
    return `scrcpy fed ${screenVideoDecodedChunkCount} chunk(s) to WebCodecs; waiting for render (queue ${queue})${config}${rate}`;
  }
  if (screenVideoSkippedDeltaFrames > 0 && screenVideoKeyFrameCount === 0) {
    return `scrcpy received ${frames} frame(s); waiting for H.264 key frame (${screenVideoSkippedDeltaFrames} delta skipped)${rate}`;
  }
  if (screenVideoInputFrameCount > 0) return `scrcpy received ${frames} frame(s); feeding WebCodecs${rate}`;
  return `scrcpy received ${frames} frame(s); waiting for WebCodecs render${rate}`;
}
