// The live screen viewer's video decoding: a bounded input queue decoded strictly in arrival order by the
// WebView's WebCodecs decoder, the choice among the decoder's candidate configurations, recovery from decoder
// failures at the last key frame, strictly increasing timestamps, and the newest picture painted on each
// animation frame. Every decoder reset starts a new decoder generation; callbacks and set-ups of an older one
// do nothing.
import { controlsOpen, markScreenViewerTestPassed } from './controls.js';
import {
  buildAvcDecoderDescription,
  concatUint8Arrays,
  getH264SpsSize,
  getScreenVideoCodecString,
  h264AnnexBToAvcc,
  hasH264ParameterSets,
  isH264KeyFrame,
  normalizeH264AnnexB,
} from './h264.js';
import { invokeErrorText } from './helpers.js';
import {
  bytesToUint8Array,
  screenDimensions,
  screenNativeControlActive,
  screenScrcpyControlConnected,
  screenScrcpyVideoCodec,
  screenStreamLabel,
  screenVideoSessionGeneration,
  setScreenDimensions,
  setScreenNativeControlActive,
  setScreenScrcpyVideoGeometryReady,
  setScreenTouchStatus,
} from './screen.js';

// The page functions this module calls through a seam, so a test can replace one (main.js's test road).
export const deps = {
  markScreenViewerTestPassed,
  paintScreenVideoFrame,
  queueScreenVideoFrame,
  renderDecodedScreenFrame,
};

const SCREEN_VIDEO_MAX_INPUT_FRAMES = 32;
const SCREEN_VIDEO_MAX_INPUT_BYTES = 64 * 1024 * 1024;
const SCREEN_VIDEO_MAX_DECODE_QUEUE = 12;
const SCREEN_VIDEO_FALLBACK_STEP_US = 16667;
const SCREEN_VIDEO_DEFAULT_CODEC = 'avc1.42E01E';

export let screenVideoDecoder = null; // the configured WebCodecs decoder
export function setScreenVideoDecoder(value) {
  screenVideoDecoder = value;
}

let screenVideoDecoderReady = null; // the set-up in progress (or finished), shared by its callers
let screenVideoDecoderGeneration = 0;
export let screenVideoDecoderState = 'idle'; // 'idle', 'checking', 'configuring', 'ready', 'error' or 'unsupported'
export function setScreenVideoDecoderState(value) {
  screenVideoDecoderState = value;
}

export let screenVideoDecoderError = null;
export function setScreenVideoDecoderError(value) {
  screenVideoDecoderError = value;
}

export let screenVideoDecoderConfigLabel = null; // the label of the configuration in use
export function setScreenVideoDecoderConfigLabel(value) {
  screenVideoDecoderConfigLabel = value;
}

export let screenVideoDecoderBitstreamFormat = null; // 'avc', 'annexb' or null: the configured decoder's framing
export function setScreenVideoDecoderBitstreamFormat(value) {
  screenVideoDecoderBitstreamFormat = value;
}

export let screenVideoDecoderFormatPreference = 'avc'; // the framing tried first
export function setScreenVideoDecoderFormatPreference(value) {
  screenVideoDecoderFormatPreference = value;
}

export let screenVideoRejectedConfigs = new Set(); // labels of the configurations that failed in this session
export let screenVideoConfigChunk = null; // the last codec configuration packet, in Annex B form
export function setScreenVideoConfigChunk(value) {
  screenVideoConfigChunk = value;
}

export let screenVideoLastKeyFrame = null; // {data, ptsUs}: a copy of the last key frame, for a retry
export let screenVideoDecoderNeedsKeyFrame = true;
export let screenVideoFallbackTimestamp = 0;
export let screenVideoLastTimestamp = null;
export let screenVideoFirstFrameRendered = false; // a decoded picture has been painted in this session
export function setScreenVideoFirstFrameRendered(value) {
  screenVideoFirstFrameRendered = value;
}

// Counters of a session.
export let screenVideoSkippedDeltaFrames = 0; // deltas dropped while a key frame was awaited
export function setScreenVideoSkippedDeltaFrames(value) {
  screenVideoSkippedDeltaFrames = value;
}

export let screenVideoInputFrameCount = 0; // media packets taken from the input queue
export function setScreenVideoInputFrameCount(value) {
  screenVideoInputFrameCount = value;
}

export let screenVideoKeyFrameCount = 0;
export function setScreenVideoKeyFrameCount(value) {
  screenVideoKeyFrameCount = value;
}

export let screenVideoDecodedChunkCount = 0; // chunks handed to the decoder since its last reset
export function setScreenVideoDecodedChunkCount(value) {
  screenVideoDecodedChunkCount = value;
}

export let screenVideoFrameCount = 0; // pictures painted
export function setScreenVideoFrameCount(value) {
  screenVideoFrameCount = value;
}

export let screenVideoDisplayDrops = 0; // decoded pictures replaced before they were painted
export let screenVideoOverloadResets = 0;

// The input queue: parsed packets in arrival order and the sum of their payload sizes.
export let screenVideoInputQueue = [];
export let screenVideoInputBytes = 0;
let screenVideoQueueDraining = false;

// The display: at most one decoded picture waits for the next animation frame.
export let screenVideoPendingDisplay = null;
export let screenVideoAnimationFrame = null;
let screenVideoCanvasContext = null;
let screenVideoCanvasElement = null; // the canvas the cached context belongs to

function setActiveScreenMedia(activeId) {
  document.querySelectorAll('.screen-media').forEach((element) => {
    element.classList.toggle('active', element.id === activeId);
  });
}

export function clearActiveScreenMedia() {
  document.querySelectorAll('.screen-media').forEach((element) => element.classList.remove('active'));
}

export function showScreenOffline(visible) {
  const placeholder = document.getElementById('screen-offline');
  if (placeholder) placeholder.style.display = visible ? 'flex' : 'none';
}

function screenVideoPayloadSize(frame) {
  return frame && frame.data ? frame.data.byteLength || 0 : 0;
}

export function queueScreenVideoFrame(frame) {
  const size = screenVideoPayloadSize(frame);
  if (!size) return;
  if (
    screenVideoInputQueue.length >= SCREEN_VIDEO_MAX_INPUT_FRAMES ||
    screenVideoInputBytes + size > SCREEN_VIDEO_MAX_INPUT_BYTES
  ) {
    // Decoding can resume only at a key frame decoded with the newest configuration, so that stays queued.
    let newestConfig = null;
    for (let i = screenVideoInputQueue.length - 1; i >= 0; i -= 1) {
      if (screenVideoInputQueue[i].config) {
        newestConfig = screenVideoInputQueue[i];
        break;
      }
    }
    screenVideoInputQueue = newestConfig ? [newestConfig] : [];
    screenVideoInputBytes = newestConfig ? screenVideoPayloadSize(newestConfig) : 0;
    resetScreenVideoDecoder({ clearConfig: false });
    screenVideoOverloadResets += 1;
  }
  if (size > SCREEN_VIDEO_MAX_INPUT_BYTES) return;
  screenVideoInputQueue.push(frame);
  screenVideoInputBytes += size;
  drainScreenVideoQueue();
}

async function drainScreenVideoQueue() {
  if (screenVideoQueueDraining) return;
  screenVideoQueueDraining = true;
  const generation = screenVideoSessionGeneration;
  try {
    while (screenVideoInputQueue.length > 0 && controlsOpen) {
      const frame = screenVideoInputQueue.shift();
      screenVideoInputBytes -= screenVideoPayloadSize(frame);
      await decodeScreenVideoFrame(frame);
      if (generation !== screenVideoSessionGeneration) break;
    }
  } finally {
    screenVideoQueueDraining = false;
  }
  if (screenVideoInputQueue.length > 0 && controlsOpen) drainScreenVideoQueue();
}

async function decodeScreenVideoFrame(frame) {
  const bytes = frame ? bytesToUint8Array(frame.data) : null;
  if (!bytes || bytes.length === 0) return;
  const annexBytes = normalizeH264AnnexB(bytes);
  if (frame.config) {
    const session = screenVideoSessionGeneration;
    await finishScreenVideoDecoder();
    if (session !== screenVideoSessionGeneration || !controlsOpen) return;
    resetScreenVideoDecoder({ clearConfig: false });
    screenVideoRejectedConfigs.clear();
    screenVideoConfigChunk = annexBytes;
    screenVideoDecoderNeedsKeyFrame = true;
    screenVideoSkippedDeltaFrames = 0;
    return;
  }
  screenVideoInputFrameCount += 1;
  const keyFrame = Boolean(frame.keyFrame) || isH264KeyFrame(annexBytes);
  if (keyFrame) {
    screenVideoKeyFrameCount += 1;
    screenVideoLastKeyFrame = { data: annexBytes.slice(), ptsUs: frame.ptsUs };
  }
  if (screenVideoDecoderNeedsKeyFrame && !keyFrame) {
    screenVideoSkippedDeltaFrames += 1;
    if (screenVideoSkippedDeltaFrames === 1 && !screenVideoFirstFrameRendered) {
      setScreenTouchStatus(screenStreamLabel() + '; waiting for key frame');
    }
    return;
  }
  if (screenVideoDecoder && screenVideoDecoder.decodeQueueSize >= SCREEN_VIDEO_MAX_DECODE_QUEUE) {
    resetScreenVideoDecoder({ clearConfig: false });
    screenVideoOverloadResets += 1;
    if (!keyFrame) {
      screenVideoSkippedDeltaFrames += 1;
      return;
    }
  }
  if (!screenVideoDecoder) {
    const ready = await ensureScreenVideoDecoder(annexBytes);
    if (!ready || !screenVideoDecoder || !controlsOpen) return;
  }
  const payload = buildScreenVideoPayload(annexBytes, keyFrame);
  if (!payload || payload.length === 0) return;
  const timestamp = getScreenVideoTimestamp(frame.ptsUs);
  const generation = screenVideoDecoderGeneration;
  try {
    screenVideoDecoder.decode(new EncodedVideoChunk({ type: keyFrame ? 'key' : 'delta', timestamp, data: payload }));
  } catch (error) {
    console.error('Screen decode failed:', error);
    handleScreenVideoDecoderFailure(error, 'Screen decode failed: ', generation);
    return;
  }
  screenVideoDecodedChunkCount += 1;
  if (keyFrame) {
    screenVideoDecoderNeedsKeyFrame = false;
    screenVideoSkippedDeltaFrames = 0;
  }
}

// Before a new configuration replaces the decoder (the device turned, the encoder restarted): the pictures it
// still holds are put out and the newest one painted, so the last frame of the old configuration is seen.
async function finishScreenVideoDecoder() {
  const decoder = screenVideoDecoder;
  if (!decoder || screenVideoDecodedChunkCount === 0 || decoder.state !== 'configured') return;
  const generation = screenVideoDecoderGeneration;
  try {
    await decoder.flush();
  } catch (error) {
    // a decoder that failed or was reset meanwhile has nothing more to give
    return;
  }
  if (generation === screenVideoDecoderGeneration && screenVideoPendingDisplay) {
    if (screenVideoAnimationFrame !== null) cancelAnimationFrame(screenVideoAnimationFrame);
    deps.paintScreenVideoFrame();
  }
}

function formatScreenDecoderError(error, label) {
  const text = invokeErrorText(error);
  return label ? `${text} (${label})` : text;
}

// A failed configuration is not tried again in this session; after an 'avc' failure Annex B comes first. The
// decoder starts again from the last key frame.
function handleScreenVideoDecoderFailure(error, prefix, generation) {
  if (generation !== screenVideoDecoderGeneration) return;
  const label = screenVideoDecoderConfigLabel;
  if (label) screenVideoRejectedConfigs.add(label);
  screenVideoDecoderNeedsKeyFrame = true;
  if (screenVideoDecoderBitstreamFormat === 'avc') screenVideoDecoderFormatPreference = 'annexb';
  screenVideoDecoderState = 'error';
  screenVideoDecoderError = formatScreenDecoderError(error, label);
  setScreenTouchStatus(prefix + screenVideoDecoderError);
  resetScreenVideoDecoder({ clearConfig: false, preserveError: true });
  retryScreenVideoLastKeyFrame();
}

// The copy is queued again, not acknowledged again.
function retryScreenVideoLastKeyFrame() {
  const copy = screenVideoLastKeyFrame;
  if (!copy) return;
  const session = screenVideoSessionGeneration;
  const decoderGeneration = screenVideoDecoderGeneration;
  setTimeout(() => {
    if (!controlsOpen || session !== screenVideoSessionGeneration || decoderGeneration !== screenVideoDecoderGeneration) return;
    deps.queueScreenVideoFrame({ data: copy.data, ptsUs: copy.ptsUs, keyFrame: true, config: false });
  }, 0);
}

function ensureScreenVideoDecoder(sampleBytes) {
  if (screenVideoDecoder) return Promise.resolve(true);
  if (screenVideoDecoderReady) return screenVideoDecoderReady;
  const ready = setUpScreenVideoDecoder(sampleBytes, screenVideoDecoderGeneration);
  screenVideoDecoderReady = ready;
  return ready;
}

async function setUpScreenVideoDecoder(sampleBytes, generation) {
  // The set-up's promise is stored before any of its steps run, so a step that gives it up forgets it.
  await null;
  if (generation !== screenVideoDecoderGeneration) return false;
  if (typeof VideoDecoder === 'undefined' || typeof EncodedVideoChunk === 'undefined') {
    screenVideoDecoderState = 'unsupported';
    screenVideoDecoderError = 'WebCodecs unavailable in this WebView';
    setScreenTouchStatus('WebCodecs unavailable; scrcpy video cannot render in this WebView');
    return false;
  }
  const reported = screenScrcpyVideoCodec === null || screenScrcpyVideoCodec === undefined ? 'h264' : screenScrcpyVideoCodec;
  if (reported !== 'h264') {
    const named = reported || 'unknown video';
    screenVideoDecoderState = 'unsupported';
    screenVideoDecoderError = 'only H.264 is supported; got ' + named;
    setScreenTouchStatus('WebCodecs viewer only supports H.264; got ' + named);
    return false;
  }
  screenVideoDecoderState = 'checking';
  screenVideoDecoderError = null;
  const codec =
    (screenVideoConfigChunk && getScreenVideoCodecString(screenVideoConfigChunk)) ||
    (sampleBytes && getScreenVideoCodecString(sampleBytes)) ||
    SCREEN_VIDEO_DEFAULT_CODEC;
  const candidates = buildScreenVideoDecoderConfigs(codec, sampleBytes);
  const reasons = [];
  let accepted = null;
  for (const candidate of candidates) {
    if (screenVideoRejectedConfigs.has(candidate.label)) continue;
    if (typeof VideoDecoder.isConfigSupported !== 'function') {
      accepted = candidate;
      break;
    }
    try {
      const answer = await VideoDecoder.isConfigSupported(candidate.config);
      if (generation !== screenVideoDecoderGeneration || !controlsOpen) return false;
      if (!answer || !answer.supported) {
        reasons.push(candidate.label + ': unsupported');
        continue;
      }
      accepted = { label: candidate.label, format: candidate.format, config: answer.config || candidate.config };
      break;
    } catch (error) {
      if (generation !== screenVideoDecoderGeneration || !controlsOpen) return false;
      reasons.push(candidate.label + ': ' + invokeErrorText(error));
    }
  }
  if (!accepted) {
    screenVideoDecoderState = 'unsupported';
    screenVideoDecoderError = reasons.length ? reasons.join('; ') : 'H.264 config unsupported';
    setScreenTouchStatus('H.264 WebCodecs unavailable: ' + screenVideoDecoderError);
    return false;
  }
  if (generation !== screenVideoDecoderGeneration || !controlsOpen) return false;
  screenVideoDecoderState = 'configuring';
  let decoder = null;
  try {
    decoder = new VideoDecoder({
      output: (picture) => {
        if (generation !== screenVideoDecoderGeneration || !controlsOpen) {
          picture.close();
          return;
        }
        deps.renderDecodedScreenFrame(picture);
      },
      error: (error) => handleScreenVideoDecoderFailure(error, 'Screen decoder failed: ', generation),
    });
    decoder.configure(accepted.config);
  } catch (error) {
    screenVideoRejectedConfigs.add(accepted.label);
    if (decoder) {
      try {
        decoder.close();
      } catch (ignored) {
        // a decoder that cannot be configured may already be closed
      }
    }
    screenVideoDecoder = null;
    screenVideoDecoderReady = null;
    if (generation === screenVideoDecoderGeneration && candidates.some((candidate) => !screenVideoRejectedConfigs.has(candidate.label))) {
      return ensureScreenVideoDecoder(sampleBytes);
    }
    screenVideoDecoderState = 'error';
    screenVideoDecoderError = invokeErrorText(error);
    setScreenTouchStatus('Screen decoder unavailable: ' + screenVideoDecoderError);
    return false;
  }
  screenVideoDecoder = decoder;
  screenVideoDecoderState = 'ready';
  screenVideoDecoderConfigLabel = accepted.label;
  screenVideoDecoderBitstreamFormat = accepted.format;
  return true;
}

export function renderDecodedScreenFrame(picture) {
  if (!controlsOpen) {
    picture.close();
    return;
  }
  if (screenVideoPendingDisplay) {
    screenVideoPendingDisplay.close();
    screenVideoDisplayDrops += 1;
  }
  screenVideoPendingDisplay = picture;
  if (screenVideoAnimationFrame === null) screenVideoAnimationFrame = requestAnimationFrame(deps.paintScreenVideoFrame);
}

export function paintScreenVideoFrame() {
  screenVideoAnimationFrame = null;
  const picture = screenVideoPendingDisplay;
  screenVideoPendingDisplay = null;
  if (!picture) return;
  try {
    const canvas = document.getElementById('screen-canvas');
    if (!canvas || !controlsOpen) return;
    const width = picture.displayWidth || picture.codedWidth;
    const height = picture.displayHeight || picture.codedHeight;
    const resized = !screenDimensions || screenDimensions.width !== width || screenDimensions.height !== height;
    if (resized) {
      setScreenDimensions({ width, height });
      setScreenScrcpyVideoGeometryReady(true);
      setScreenNativeControlActive(screenScrcpyControlConnected);
    }
    const drawn = screenCanvasSize(canvas, width, height);
    if (canvas.width !== drawn.width || canvas.height !== drawn.height) {
      canvas.width = drawn.width;
      canvas.height = drawn.height;
    }
    if (screenVideoCanvasElement !== canvas) {
      screenVideoCanvasContext = canvas.getContext('2d', { alpha: false, desynchronized: true });
      screenVideoCanvasElement = screenVideoCanvasContext ? canvas : null;
    }
    if (!screenVideoCanvasContext) {
      setScreenTouchStatus('Video canvas unavailable');
      return;
    }
    screenVideoCanvasContext.drawImage(picture, 0, 0, canvas.width, canvas.height);
    screenVideoFrameCount += 1;
    const ready = () =>
      setScreenTouchStatus('Live stream ready' + (screenNativeControlActive ? ' with native touch' : '') + ` (${width}x${height})`);
    if (!screenVideoFirstFrameRendered) {
      screenVideoFirstFrameRendered = true;
      deps.markScreenViewerTestPassed({
        running: true,
        frames: screenVideoFrameCount,
        videoWidth: width,
        videoHeight: height,
      });
      setActiveScreenMedia('screen-canvas');
      showScreenOffline(false);
      ready();
    } else if (resized) {
      ready();
    }
  } finally {
    picture.close();
  }
}

// The canvas's pixels: the picture's size scaled down to the frame that shows it (at the screen's pixel ratio),
// never up, so painting a large picture costs what the view shows and keeps up with the decoder.
function screenCanvasSize(canvas, width, height) {
  const frame = canvas.parentElement;
  const ratio = window.devicePixelRatio || 1;
  const boxWidth = frame ? frame.clientWidth * ratio : 0;
  const boxHeight = frame ? frame.clientHeight * ratio : 0;
  if (!(boxWidth > 0 && boxHeight > 0)) return { width, height };
  const scale = Math.min(1, boxWidth / width, boxHeight / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

// A new stream starts from a fresh decoder state: no frames, timestamps, key frame, configuration or counts.
export function resetScreenVideoSession() {
  screenVideoRejectedConfigs.clear();
  screenVideoDisplayDrops = 0;
  screenVideoOverloadResets = 0;
  screenVideoFirstFrameRendered = false;
  screenVideoFrameCount = 0;
  screenVideoFallbackTimestamp = 0;
  screenVideoLastTimestamp = null;
  screenVideoLastKeyFrame = null;
  screenVideoConfigChunk = null;
  screenVideoDecoderError = null;
  screenVideoDecoderConfigLabel = null;
  screenVideoDecoderBitstreamFormat = null;
  screenVideoDecoderState = 'idle';
  screenVideoDecoderFormatPreference = 'avc';
  screenVideoDecoderNeedsKeyFrame = true;
  screenVideoSkippedDeltaFrames = 0;
  screenVideoInputFrameCount = 0;
  screenVideoKeyFrameCount = 0;
  screenVideoDecodedChunkCount = 0;
}

// A stopped stream drops the frames still waiting for the decoder.
export function dropScreenVideoInput() {
  screenVideoInputQueue = [];
  screenVideoInputBytes = 0;
}

export function resetScreenVideoDecoder(options = {}) {
  const clearConfig = options.clearConfig !== false;
  const preserveError = Boolean(options.preserveError);
  screenVideoDecoderGeneration += 1;
  if (screenVideoAnimationFrame !== null) cancelAnimationFrame(screenVideoAnimationFrame);
  screenVideoAnimationFrame = null;
  if (screenVideoPendingDisplay) screenVideoPendingDisplay.close();
  screenVideoPendingDisplay = null;
  screenVideoCanvasContext = null;
  screenVideoCanvasElement = null;
  if (screenVideoDecoder) {
    try {
      screenVideoDecoder.close();
    } catch (ignored) {
      // a decoder closed by its own error cannot be closed again
    }
  }
  screenVideoDecoder = null;
  screenVideoDecoderReady = null;
  screenVideoDecoderBitstreamFormat = null;
  if (!preserveError) {
    screenVideoDecoderState = 'idle';
    screenVideoDecoderError = null;
    screenVideoDecoderConfigLabel = null;
  }
  if (clearConfig) {
    screenVideoConfigChunk = null;
    screenVideoLastKeyFrame = null;
  }
  screenVideoDecoderNeedsKeyFrame = true;
  screenVideoSkippedDeltaFrames = 0;
  screenVideoDecodedChunkCount = 0;
  if (clearConfig) {
    screenVideoFirstFrameRendered = false;
    screenVideoFrameCount = 0;
  }
}

const SCREEN_VIDEO_ACCELERATIONS = [
  ['hardware', 'prefer-hardware'],
  ['no-preference', 'no-preference'],
  ['software', 'prefer-software'],
];

// The decoder configurations to try, in order, each {label, config, format}: three hardware preferences for
// each framing, the preferred framing first; the length-prefixed ('avc') ones only when a description can be
// built from the stored configuration or, without one, from the sample.
export function buildScreenVideoDecoderConfigs(codec, sampleBytes) {
  const base = { codec, optimizeForLatency: true };
  // The stored configuration's own size comes first: after the device turned, the shown size is the old one.
  const size = (screenVideoConfigChunk && getH264SpsSize(screenVideoConfigChunk)) || screenDimensions;
  if (size && size.width > 0 && size.height > 0) {
    base.codedWidth = size.width;
    base.codedHeight = size.height;
  }
  const description =
    (screenVideoConfigChunk && buildAvcDecoderDescription(screenVideoConfigChunk)) ||
    (sampleBytes ? buildAvcDecoderDescription(sampleBytes) : null);
  const candidatesOf = (format) =>
    SCREEN_VIDEO_ACCELERATIONS.map(([name, hardwareAcceleration]) => {
      const config = Object.assign({}, base, { hardwareAcceleration });
      if (format === 'avc') config.description = description;
      return { label: `${codec} ${format}, ${name}`, config, format };
    });
  if (!description) return candidatesOf('annexb');
  const order = screenVideoDecoderFormatPreference === 'annexb' ? ['annexb', 'avc'] : ['avc', 'annexb'];
  return order.flatMap(candidatesOf);
}

// Annex B bytes in the configured decoder's framing: length-prefixed without parameter sets for 'avc'; for
// 'annexb' a key frame without parameter sets of its own gets the stored configuration in front.
export function buildScreenVideoPayload(annexBytes, keyFrame) {
  if (screenVideoDecoderBitstreamFormat === 'avc') return h264AnnexBToAvcc(annexBytes, { dropParameterSets: true });
  if (keyFrame && screenVideoConfigChunk && !hasH264ParameterSets(annexBytes)) {
    return concatUint8Arrays(screenVideoConfigChunk, annexBytes);
  }
  return annexBytes;
}

// A presentation time for the decoder: the packet's when usable, else one step past the last fallback; one not
// above the previous timestamp becomes the previous plus 1, so they strictly increase within a session.
export function getScreenVideoTimestamp(ptsUs) {
  let timestamp;
  if (Number.isFinite(ptsUs) && ptsUs > 0) {
    timestamp = Math.trunc(ptsUs);
  } else {
    screenVideoFallbackTimestamp += SCREEN_VIDEO_FALLBACK_STEP_US;
    timestamp = screenVideoFallbackTimestamp;
  }
  if (screenVideoLastTimestamp !== null && timestamp <= screenVideoLastTimestamp) {
    timestamp = screenVideoLastTimestamp + 1;
  }
  screenVideoLastTimestamp = timestamp;
  if (screenVideoFallbackTimestamp < timestamp) screenVideoFallbackTimestamp = timestamp;
  return timestamp;
}
