// The live screen viewer's video decoding. Built so far: the decoder's candidate configurations, the payload
// in the framing of the configured decoder and the strictly increasing timestamps. Placeholder for the input
// queue, the decoder's set-up and recovery and the display; its state is declared here.

const SCREEN_VIDEO_FALLBACK_STEP_US = 16667;

let screenVideoDecoder = null; // the configured WebCodecs decoder
let screenVideoDecoderState = 'idle'; // 'idle', 'checking', 'configuring', 'ready', 'error' or 'unsupported'
let screenVideoDecoderError = null;
let screenVideoDecoderConfigLabel = null; // the label of the configuration in use
let screenVideoDecoderBitstreamFormat = null; // 'avc', 'annexb' or null: the configured decoder's framing
let screenVideoDecoderFormatPreference = 'avc'; // the framing tried first
let screenVideoConfigChunk = null; // the last codec configuration packet, in Annex B form
let screenVideoFallbackTimestamp = 0;
let screenVideoLastTimestamp = null;
let screenVideoFirstFrameRendered = false; // a decoded picture has been painted in this session

// Counters of a session.
let screenVideoSkippedDeltaFrames = 0; // deltas dropped while a key frame was awaited
let screenVideoInputFrameCount = 0; // media packets taken from the input queue
let screenVideoKeyFrameCount = 0;
let screenVideoDecodedChunkCount = 0; // chunks handed to the decoder since its last reset

const SCREEN_VIDEO_ACCELERATIONS = [
  ['hardware', 'prefer-hardware'],
  ['no-preference', 'no-preference'],
  ['software', 'prefer-software'],
];

// The decoder configurations to try, in order, each {label, config, format}: three hardware preferences for
// each framing, the preferred framing first; the length-prefixed ('avc') ones only when a description can be
// built from the stored configuration or, without one, from the sample.
function buildScreenVideoDecoderConfigs(codec, sampleBytes) {
  const base = { codec, optimizeForLatency: true };
  if (screenDimensions && screenDimensions.width > 0 && screenDimensions.height > 0) {
    base.codedWidth = screenDimensions.width;
    base.codedHeight = screenDimensions.height;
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
function buildScreenVideoPayload(annexBytes, keyFrame) {
  if (screenVideoDecoderBitstreamFormat === 'avc') return h264AnnexBToAvcc(annexBytes, { dropParameterSets: true });
  if (keyFrame && screenVideoConfigChunk && !hasH264ParameterSets(annexBytes)) {
    return concatUint8Arrays(screenVideoConfigChunk, annexBytes);
  }
  return annexBytes;
}

// A presentation time for the decoder: the packet's when usable, else one step past the last fallback; one not
// above the previous timestamp becomes the previous plus 1, so they strictly increase within a session.
function getScreenVideoTimestamp(ptsUs) {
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
