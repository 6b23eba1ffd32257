// The live screen viewer's stream client: the stream session over the transport, the channel's status messages
// and video packets, their acknowledgements, the statistics, the status probe, the status line and its kind,
// and the native-control flag. Every asynchronous continuation compares the session generation it took with
// the current one, so a stopped or restarted session's late replies and messages change nothing.
import { controlsOpen, syncScreenControls } from './controls.js';
import { localActivitySummary } from './events.js';
import { formatBytes, invokeErrorText } from './helpers.js';
import { addLogEntry } from './log.js';
import { deviceSelectionSaving } from './settings.js';
import { renderSupportDiagnostics } from './support.js';
import { resetScreenNativeControl } from './touch.js';
import {
  clearActiveScreenMedia,
  dropScreenVideoInput,
  queueScreenVideoFrame,
  resetScreenVideoDecoder,
  resetScreenVideoSession,
  screenVideoDecodedChunkCount,
  screenVideoDecoder,
  screenVideoDecoderConfigLabel,
  screenVideoDecoderError,
  screenVideoDecoderState,
  screenVideoFirstFrameRendered,
  screenVideoFrameCount,
  screenVideoInputFrameCount,
  screenVideoKeyFrameCount,
  screenVideoSkippedDeltaFrames,
} from './video.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = { addLogEntry, queueScreenVideoFrame, renderSupportDiagnostics };

const SCREEN_VIDEO_HEADER_BYTES = 32;
const SCREEN_VIDEO_MAGIC = [0x51, 0x58, 0x56, 0x31]; // "QXV1"
const SCREEN_VIDEO_FLAG_CONFIG = 1;
const SCREEN_VIDEO_FLAG_KEY = 2;
const SCREEN_VIDEO_ACK_BATCH = 4;
const SCREEN_VIDEO_ACK_DELAY_MS = 40;
const SCREEN_STREAM_PROBE_MS = 1500;
const SCREEN_STREAM_STATS_THROTTLE_MS = 1200;
const SCREEN_STATUS_KINDS = ['closed', 'starting', 'waiting', 'streaming', 'unsupported', 'error', 'stopped'];

// The session.
export let screenVideoSessionGeneration = 0;
export function setScreenVideoSessionGeneration(value) {
  screenVideoSessionGeneration = value;
}

export let screenStreamStarting = false;
export let screenStreamActive = false;
export function setScreenStreamActive(value) {
  screenStreamActive = value;
}

let screenStreamStopPromise = null;
export let screenStreamLastError = null;
export let screenStreamByteCount = 0;
let screenStreamLastStatusAt = 0;
export let screenStreamStatusTimer = null;
export let screenScrcpyControlConnected = false;
export function setScreenScrcpyControlConnected(value) {
  screenScrcpyControlConnected = value;
}

export let screenScrcpyVideoGeometryReady = false;
export function setScreenScrcpyVideoGeometryReady(value) {
  screenScrcpyVideoGeometryReady = value;
}

export let screenScrcpyVideoCodec = null; // "h264", "h265", "av1" or "unknown", as the back-end reports it
export function setScreenScrcpyVideoCodec(value) {
  screenScrcpyVideoCodec = value;
}

export let screenNativeControlActive = false; // touch and key input may be sent
export function setScreenNativeControlActive(value) {
  screenNativeControlActive = value;
}

export let screenDimensions = null; // {width, height} of the video in device pixels, once known
export function setScreenDimensions(value) {
  screenDimensions = value;
}

// Statistics of a session.
export let screenVideoTransportDrops = 0;
export let screenVideoPaintFps = 0;
export let screenVideoRate = 0; // megabits per second
let screenVideoStatsTime = 0;
let screenVideoStatsFrames = 0;

// The pending acknowledgement: the newest packet not yet acknowledged and how many packets it covers.
let screenVideoAck = null;
let screenVideoAckTimer = null;
let screenVideoAckCount = 0;
export let screenVideoAckError = null;

export let screenStatusMessage = 'Viewer closed';
export let screenStatusKind = 'closed';
let screenStatusProblemLogged = null; // the last failure or unavailability of this session in the activity log

// A channel message's bytes as a Uint8Array over the same memory: a Uint8Array as it is, an ArrayBuffer or a
// plain array of numbers wrapped, any other view by its buffer, offset and length; anything else null. The
// checks read the values' internal kinds, so arrays of another realm are taken too.
export function bytesToUint8Array(data) {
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
export function parseScreenVideoPacket(data) {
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


function hasScrcpyControl(data = {}) {
  return Boolean(data && (data.control === true || data.controlConnected === true));
}

export function screenStreamLabel() {
  const codec = screenScrcpyVideoCodec || 'video';
  if (screenDimensions) return `scrcpy ${codec} stream ${screenDimensions.width}x${screenDimensions.height}`;
  return `scrcpy ${codec} stream`;
}

export function screenStatusLabel() {
  return SCREEN_STATUS_KINDS.includes(screenStatusKind) ? screenStatusKind : 'closed';
}

function nativeTouchSuffix() {
  return screenNativeControlActive ? '; native touch ready' : '';
}

// The status line: its text, and its kind (the one given while the viewer is open, else inferred from the
// text); the Controls view and the Support diagnostics follow it.
export function setScreenTouchStatus(message, kind = null) {
  screenStatusMessage = message === null || message === undefined ? '' : String(message);
  screenStatusKind = kind && controlsOpen ? kind : inferScreenStatusKind(screenStatusMessage);
  if (controlsOpen) logScreenViewerProblem(screenStatusKind, screenStatusMessage);
  syncScreenControls();
  deps.renderSupportDiagnostics();
}

// The overlay sends the user to Support for a failure or an unavailable view, and the status line is gone once the
// viewer closes: the cause goes to the activity log, whose newest error or warning Support's diagnostics show.
// Each distinct one is logged once a session.
function logScreenViewerProblem(kind, message) {
  if (kind !== 'error' && kind !== 'unsupported') return;
  const key = kind + ':' + message;
  if (screenStatusProblemLogged === key) return;
  screenStatusProblemLogged = key;
  const severity = kind === 'error' ? 'error' : 'warn';
  const text = (kind === 'error' ? 'Live view failed: ' : 'Live view unavailable: ') + message;
  // The row shows the cause itself, not only a pointer to its technical details.
  const activity = Object.assign(localActivitySummary(text, severity, 'screen'), { detail: message });
  deps.addLogEntry(text, 'event-engine', activity);
}

export function resetScreenSurface() {
  const canvas = document.getElementById('screen-canvas');
  if (canvas) {
    canvas.width = 0;
    canvas.height = 0;
  }
  screenDimensions = null;
  screenScrcpyVideoGeometryReady = false;
  clearActiveScreenMedia();
}

function streamTransport() {
  return window.transport;
}

export async function startScreenStreamProbe() {
  if (!controlsOpen || deviceSelectionSaving || screenStreamStarting || screenStreamActive) return;
  screenStreamStarting = true;
  screenVideoSessionGeneration += 1;
  const generation = screenVideoSessionGeneration;
  const current = () => controlsOpen && generation === screenVideoSessionGeneration;

  resetScreenVideoDecoder();
  resetScreenVideoSession();
  screenVideoTransportDrops = 0;
  screenVideoAckError = null;
  screenVideoStatsTime = Date.now();
  screenVideoStatsFrames = 0;
  screenVideoPaintFps = 0;
  screenVideoRate = 0;
  screenStreamLastError = null;
  screenStatusProblemLogged = null;
  screenStreamByteCount = 0;
  screenStreamLastStatusAt = 0;
  screenScrcpyVideoCodec = null;
  screenScrcpyControlConnected = false;
  screenScrcpyVideoGeometryReady = false;

  setScreenTouchStatus('Starting scrcpy stream...');
  startScreenStreamStatusProbe();
  try {
    if (screenStreamStopPromise) {
      setScreenTouchStatus('Waiting for previous scrcpy stream to close...');
      await screenStreamStopPromise;
      if (!current()) return;
    }
    let reply;
    try {
      reply = await streamTransport().startScreenStream({
        onEvent: (message) => {
          if (current()) handleScreenStreamEvent(message);
        },
      });
    } catch (error) {
      if (generation !== screenVideoSessionGeneration) return;
      console.error('scrcpy stream start failed:', error);
      screenStreamActive = false;
      screenNativeControlActive = false;
      if (controlsOpen) setScreenTouchStatus('scrcpy stream start failed: ' + invokeErrorText(error));
      return;
    }
    if (!current()) return;
    const status = reply && typeof reply === 'object' ? reply : {};
    if (screenStreamLastError) {
      screenStreamActive = false;
      screenNativeControlActive = false;
      setScreenTouchStatus('scrcpy stream error: ' + screenStreamLastError);
    } else if (status.error) {
      screenStreamActive = false;
      screenNativeControlActive = false;
      setScreenTouchStatus('scrcpy stream failed: ' + status.error);
    } else if (status.ok && status.running) {
      screenStreamActive = true;
      screenScrcpyControlConnected = screenScrcpyControlConnected || hasScrcpyControl(status);
      applyScreenStreamStatus(status, { quiet: true });
      if (!screenScrcpyVideoGeometryReady && !screenStreamByteCount && !status.bytesRead) {
        setScreenTouchStatus('scrcpy connected; waiting for video metadata');
      }
    } else {
      screenStreamActive = false;
      screenNativeControlActive = false;
      setScreenTouchStatus('scrcpy stream failed: ' + (status.error || 'scrcpy stream unavailable'));
    }
  } finally {
    if (generation === screenVideoSessionGeneration) screenStreamStarting = false;
  }
}

export async function stopScreenStreamProbe() {
  screenVideoSessionGeneration += 1;
  dropScreenVideoInput();
  if (screenVideoAckTimer !== null) clearTimeout(screenVideoAckTimer);
  screenVideoAckTimer = null;
  screenVideoAck = null;
  screenVideoAckCount = 0;
  screenStreamStarting = false;
  screenStreamActive = false;
  screenNativeControlActive = false;
  screenScrcpyControlConnected = false;
  screenScrcpyVideoGeometryReady = false;
  screenStreamLastError = null;
  screenStreamByteCount = 0;
  screenStreamLastStatusAt = 0;
  screenScrcpyVideoCodec = null;
  stopScreenStreamStatusProbe();
  resetScreenNativeControl();
  resetScreenVideoDecoder();
  let stopping;
  try {
    stopping = Promise.resolve(streamTransport().stopScreenStream());
  } catch (error) {
    stopping = Promise.reject(error);
  }
  const promise = stopping.catch((error) => {
    console.error('scrcpy stream stop failed:', error);
  });
  screenStreamStopPromise = promise;
  await promise;
  if (screenStreamStopPromise === promise) screenStreamStopPromise = null;
}

function isBinaryChannelMessage(message) {
  const kind = Object.prototype.toString.call(message);
  return kind === '[object ArrayBuffer]' || ArrayBuffer.isView(message);
}

function handleScreenStreamEvent(message) {
  if (message === null || message === undefined || message === '') return;
  if (isBinaryChannelMessage(message)) {
    if (message.byteLength === 0) return;
    let frame;
    try {
      frame = parseScreenVideoPacket(message);
    } catch (error) {
      setScreenTouchStatus('Invalid video packet: ' + invokeErrorText(error));
      return;
    }
    acknowledgeScreenVideo(frame.streamId, frame.sequence);
    deps.queueScreenVideoFrame(frame);
    return;
  }
  if (typeof message !== 'object') return;
  const data = message.data && typeof message.data === 'object' ? message.data : {};
  switch (message.event) {
    case 'starting':
      setScreenTouchStatus('Starting scrcpy ' + (data.version || ''));
      return;
    case 'started':
      screenStreamActive = true;
      screenScrcpyControlConnected = hasScrcpyControl(data);
      screenNativeControlActive = false;
      setScreenTouchStatus('scrcpy connected; waiting for video');
      return;
    case 'videoCodec': {
      const width = Number(data.width) || 0;
      const height = Number(data.height) || 0;
      if (!width || !height) return;
      screenDimensions = { width, height };
      screenScrcpyVideoGeometryReady = true;
      screenScrcpyVideoCodec = data.codec || 'video';
      screenNativeControlActive = screenScrcpyControlConnected;
      if (screenScrcpyVideoCodec !== 'h264') {
        setScreenTouchStatus('scrcpy ' + screenScrcpyVideoCodec + ' stream is not supported by this viewer yet');
        return;
      }
      setScreenTouchStatus(screenStreamLabel() + nativeTouchSuffix() + '; waiting for first frame');
      return;
    }
    case 'firstFrame': {
      screenStreamActive = true;
      screenStreamByteCount = Number(data.bytesRead) || 0;
      screenNativeControlActive = screenScrcpyControlConnected && screenScrcpyVideoGeometryReady;
      const elapsed = data.elapsedMs === undefined || data.elapsedMs === null ? 0 : data.elapsedMs;
      setScreenTouchStatus(
        'scrcpy stream receiving video' + nativeTouchSuffix() + ' (' + formatBytes(screenStreamByteCount) + ' in ' + elapsed + 'ms)'
      );
      deps.addLogEntry('scrcpy stream receiving H.264 video', 'event-engine');
      return;
    }
    case 'stats':
      screenStreamActive = true;
      if (Number(data.bytesRead)) screenStreamByteCount = Number(data.bytesRead);
      renderScreenStreamStats(data);
      return;
    case 'error':
      screenStreamLastError = data.error || 'unknown error';
      screenStreamActive = false;
      screenNativeControlActive = false;
      screenScrcpyControlConnected = false;
      stopScreenStreamStatusProbe();
      setScreenTouchStatus('scrcpy stream error: ' + screenStreamLastError);
      return;
    case 'stopped':
      screenStreamActive = false;
      screenNativeControlActive = false;
      screenScrcpyControlConnected = false;
      stopScreenStreamStatusProbe();
      if (controlsOpen) setScreenTouchStatus('scrcpy stream stopped');
      return;
    default:
      return;
  }
}

// Acknowledgements are cumulative and follow delivery, not decoding, so the back-end's sending window moves
// as fast as packets reach the page.
function acknowledgeScreenVideo(streamId, sequence) {
  if (screenVideoAck && screenVideoAck.streamId !== streamId) screenVideoAckCount = 0;
  screenVideoAck = { streamId, sequence };
  screenVideoAckCount += 1;
  if (screenVideoAckCount >= SCREEN_VIDEO_ACK_BATCH) flushScreenVideoAck();
  else if (screenVideoAckTimer === null) screenVideoAckTimer = setTimeout(flushScreenVideoAck, SCREEN_VIDEO_ACK_DELAY_MS);
}

function flushScreenVideoAck() {
  if (screenVideoAckTimer !== null) clearTimeout(screenVideoAckTimer);
  screenVideoAckTimer = null;
  const ack = screenVideoAck;
  if (!ack) return;
  screenVideoAck = null;
  screenVideoAckCount = 0;
  const generation = screenVideoSessionGeneration;
  Promise.resolve()
    .then(() => {
      const transport = streamTransport();
      if (!transport || typeof transport.acknowledgeScreenVideo !== 'function') {
        throw new Error('Video acknowledgment API unavailable');
      }
      return transport.acknowledgeScreenVideo(ack.streamId, ack.sequence);
    })
    .then(
      () => {
        if (generation === screenVideoSessionGeneration) screenVideoAckError = null;
      },
      (error) => {
        if (generation !== screenVideoSessionGeneration) return;
        const text = invokeErrorText(error);
        if (text === screenVideoAckError) return;
        screenVideoAckError = text;
        console.error('Video delivery acknowledgment failed:', error);
        setScreenTouchStatus('Video delivery failed: ' + text);
      }
    );
}

function renderScreenStreamStats(data = {}) {
  const now = Date.now();
  if (now - screenStreamLastStatusAt < SCREEN_STREAM_STATS_THROTTLE_MS) return;
  screenStreamLastStatusAt = now;
  const elapsed = (now - screenVideoStatsTime) / 1000;
  if (elapsed > 0) screenVideoPaintFps = (screenVideoFrameCount - screenVideoStatsFrames) / elapsed;
  screenVideoStatsTime = now;
  screenVideoStatsFrames = screenVideoFrameCount;
  const bytesPerSecond = Number(data.bytesPerSecond) || 0;
  screenVideoRate = (bytesPerSecond * 8) / 1000000;
  screenVideoTransportDrops = Number(data.droppedFrames) || 0;
  syncScreenControls();
  if (screenVideoFirstFrameRendered) return;
  const frames = Number(data.frames) || 0;
  if (frames > 0) {
    setScreenTouchStatus(screenVideoWaitingLabel(frames, bytesPerSecond));
  } else if (screenScrcpyVideoGeometryReady) {
    setScreenTouchStatus(screenStreamLabel() + nativeTouchSuffix() + '; waiting for media frame');
  } else {
    const total = Number(data.bytesRead) || screenStreamByteCount;
    setScreenTouchStatus('scrcpy stream ' + formatBytes(bytesPerSecond) + '/s (' + formatBytes(total) + ' total)');
  }
}

// The probe polls the stream status while the viewer waits for video or for native control.
export function startScreenStreamStatusProbe() {
  stopScreenStreamStatusProbe();
  screenStreamStatusTimer = setInterval(refreshScreenStreamStatus, SCREEN_STREAM_PROBE_MS);
}

function stopScreenStreamStatusProbe() {
  if (screenStreamStatusTimer !== null) clearInterval(screenStreamStatusTimer);
  screenStreamStatusTimer = null;
}

export async function refreshScreenStreamStatus() {
  if (!controlsOpen) return;
  if (screenVideoFirstFrameRendered && screenNativeControlActive) {
    stopScreenStreamStatusProbe();
    return;
  }
  const generation = screenVideoSessionGeneration;
  let status;
  try {
    status = await streamTransport().getScreenStreamStatus();
  } catch (error) {
    console.error('scrcpy stream status poll failed:', error);
    return;
  }
  if (controlsOpen && generation === screenVideoSessionGeneration && status && typeof status === 'object') {
    applyScreenStreamStatus(status);
  }
}

function applyScreenStreamStatus(status, options = {}) {
  const quiet = Boolean(options && options.quiet);
  if (status.error) {
    screenStreamLastError = status.error;
    setScreenTouchStatus('scrcpy stream error: ' + status.error);
    return;
  }
  if (status.running === false) {
    screenScrcpyControlConnected = false;
    screenNativeControlActive = false;
    if (!quiet && controlsOpen) setScreenTouchStatus('scrcpy stream stopped', 'stopped');
    return;
  }
  screenScrcpyControlConnected = screenScrcpyControlConnected || status.controlConnected === true;
  if (status.videoCodec) screenScrcpyVideoCodec = status.videoCodec;
  const width = Number(status.videoWidth) || 0;
  const height = Number(status.videoHeight) || 0;
  if (width && height) {
    screenDimensions = { width, height };
    screenScrcpyVideoGeometryReady = true;
  }
  screenNativeControlActive = screenScrcpyControlConnected && screenScrcpyVideoGeometryReady;
  if (quiet || screenVideoFirstFrameRendered) return;
  const frames = Number(status.frames) || 0;
  if (frames > 0) {
    setScreenTouchStatus(screenVideoWaitingLabel(frames, Number(status.bytesPerSecond) || 0));
  } else if (screenScrcpyVideoGeometryReady) {
    setScreenTouchStatus(screenStreamLabel() + nativeTouchSuffix() + '; waiting for first media frame');
  } else if (status.lastServerLog) {
    setScreenTouchStatus('scrcpy server: ' + status.lastServerLog);
  } else if (status.running) {
    setScreenTouchStatus('scrcpy connected; waiting for video metadata');
  }
}

// The kind of a status line, from its words: the first rule that applies.
export function inferScreenStatusKind(message) {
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
export function screenVideoWaitingLabel(frames = 0, bytesPerSecond = 0) {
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
