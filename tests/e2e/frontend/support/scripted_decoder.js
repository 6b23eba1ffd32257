// A scripted stand-in for the WebView's `VideoDecoder`, as a browser init script. The script is
// `window.__decoderScript` (set it before the page decodes): for a configuration's key, "avc, hardware" …
// "annexb, software" (its framing by whether it has a description, then its acceleration),
//   unsupported: [key, ...]      isConfigSupported answers {supported: false}
//   supportThrows: {key: text}   isConfigSupported rejects with an Error of that text
//   configureThrows: {key: text} configure throws an Error of that text
//   holdSupport: true            every isConfigSupported waits until __releaseSupport() is called
//   decodeThrows: text           decode throws an Error of that text
//   queueSize: n                 every decoder's decodeQueueSize
// `window.__decoders` lists every decoder made: {key, config, chunks: [{type, timestamp, bytes}], closed,
// emit(width, height) → the picture handed to the output callback, fail(text) → the error callback}.
// `window.__pictures` counts the pictures made and closed. With options.absent the page has no VideoDecoder.
function installScriptedDecoder(options) {
  if (options && options.absent) {
    delete window.VideoDecoder;
    return;
  }
  const ACCELERATIONS = { 'prefer-hardware': 'hardware', 'no-preference': 'no-preference', 'prefer-software': 'software' };
  const keyOf = (config) => (config.description ? 'avc' : 'annexb') + ', ' + ACCELERATIONS[config.hardwareAcceleration];
  const script = () => window.__decoderScript || {};
  window.__decoders = [];
  window.__supportQueries = [];
  window.__pictures = { made: 0, closed: 0 };
  const heldSupport = [];
  window.__releaseSupport = () => heldSupport.splice(0).forEach((release) => release());

  class ScriptedVideoDecoder {
    constructor(init) {
      this.init = init;
      this.state = 'unconfigured';
      this.record = { key: null, config: null, chunks: [], closed: false };
      const record = this.record;
      record.emit = (width, height) => {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext('2d');
        context.fillStyle = '#3366cc';
        context.fillRect(0, 0, width, height);
        const picture = new VideoFrame(canvas, { timestamp: record.chunks.length ? record.chunks.at(-1).timestamp : 0 });
        window.__pictures.made += 1;
        const close = picture.close.bind(picture);
        picture.close = () => {
          window.__pictures.closed += 1;
          close();
        };
        init.output(picture);
        return picture;
      };
      record.fail = (text) => {
        // A decoder's error closes it.
        this.state = 'closed';
        record.closed = true;
        init.error(new DOMException(text, 'EncodingError'));
      };
      window.__decoders.push(record);
    }
    static isConfigSupported(config) {
      const key = keyOf(config);
      window.__supportQueries.push(key);
      const answer = () => {
        const throws = (script().supportThrows || {})[key];
        if (throws) return Promise.reject(new Error(throws));
        const supported = !(script().unsupported || []).includes(key);
        return Promise.resolve({ supported, config: Object.assign({}, config) });
      };
      if (script().holdSupport) return new Promise((resolve) => heldSupport.push(() => resolve(answer())));
      return answer();
    }
    get decodeQueueSize() {
      return script().queueSize || 0;
    }
    configure(config) {
      const key = keyOf(config);
      const throws = (script().configureThrows || {})[key];
      if (throws) throw new Error(throws);
      this.record.key = key;
      this.record.config = config;
      this.state = 'configured';
    }
    decode(chunk) {
      if (script().decodeThrows) throw new Error(script().decodeThrows);
      const bytes = new Uint8Array(chunk.byteLength);
      chunk.copyTo(bytes);
      this.record.chunks.push({ type: chunk.type, timestamp: chunk.timestamp, bytes: Array.from(bytes) });
    }
    close() {
      if (this.state === 'closed') throw new DOMException('already closed', 'InvalidStateError');
      this.state = 'closed';
      this.record.closed = true;
    }
  }
  window.VideoDecoder = ScriptedVideoDecoder;
}

module.exports = { installScriptedDecoder };
