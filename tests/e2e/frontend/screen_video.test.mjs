// The live screen viewer's decoder candidates, payload framing and timestamps (static-src/app/video.js,
// imported as it is).
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importPageModule } = require('./support/page_modules.js');

const video = await importPageModule('app', 'video.js');
const screen = await importPageModule('app', 'screen.js');

// A fresh stream: no configuration, timestamps or framing, no size known.
function freshSession() {
  video.resetScreenVideoSession();
  screen.setScreenDimensions(null);
  return { exports: video };
}

const bytes = (hex) => Uint8Array.from(hex.trim().split(/\s+/).filter(Boolean), (pair) => parseInt(pair, 16));
const hex = (array) => Array.from(array, (value) => value.toString(16).padStart(2, '0').toUpperCase()).join(' ');

const SPS = '67 42 C0 1E DA 02';
const PPS = '68 CE 3C 80';
const CONFIG = `00 00 00 01 ${SPS} 00 00 00 01 ${PPS}`;
const IDR = '00 00 00 01 65 88 84 00';
const DELTA = '00 00 00 01 41 9A 02';

test('timestamps handed to the decoder strictly increase', () => {
  const cases = [
    { name: 'the sequence of the viewer\'s table', pts: [0, 0, 33333, 33333, 10, NaN], expected: [16667, 33334, 33335, 33336, 33337, 50004] },
    { name: 'usable times are truncated', pts: [1000.9, 2000.2, -5, Infinity], expected: [1000, 2000, 18667, 35334] },
    { name: 'a time far ahead raises the fallback', pts: [500000, undefined, 400000], expected: [500000, 516667, 516668] },
  ];
  for (const c of cases) {
    const { exports } = freshSession();
    const got = c.pts.map((pts) => exports.getScreenVideoTimestamp(pts));
    assert.deepEqual(got, c.expected, c.name);
  }
});

test('decoder candidates: framings, accelerations and what each configuration holds', () => {
  const labels = (configs) => Array.from(configs, (candidate) => candidate.label);
  const avc = ['avc hardware', 'avc no-preference', 'avc software'];
  const annexb = ['annexb hardware', 'annexb no-preference', 'annexb software'];
  const named = (list) => list.map((name) => `avc1.42C01E ${name.replace(' ', ', ')}`);
  const cases = [
    { name: "'avc' with a description", preference: 'avc', stored: CONFIG, sample: null, expected: named([...avc, ...annexb]) },
    { name: "'annexb' with a description", preference: 'annexb', stored: CONFIG, sample: null, expected: named([...annexb, ...avc]) },
    { name: 'the description from the sample', preference: 'avc', stored: null, sample: `${CONFIG} ${IDR}`, expected: named([...avc, ...annexb]) },
    { name: 'no description', preference: 'avc', stored: null, sample: IDR, expected: named(annexb) },
    { name: "no description, 'annexb'", preference: 'annexb', stored: `00 00 00 01 ${PPS}`, sample: null, expected: named(annexb) },
  ];
  for (const c of cases) {
    const { exports } = freshSession();
    video.setScreenVideoConfigChunk(c.stored ? bytes(c.stored) : null);
    video.setScreenVideoDecoderFormatPreference(c.preference);
    const configs = exports.buildScreenVideoDecoderConfigs('avc1.42C01E', c.sample ? bytes(c.sample) : null);
    assert.deepEqual(labels(configs), c.expected, c.name);
    for (const candidate of configs) {
      const config = candidate.config;
      assert.equal(config.codec, 'avc1.42C01E', candidate.label);
      assert.equal(config.optimizeForLatency, true, candidate.label);
      assert.equal('codedWidth' in config || 'codedHeight' in config, false, `${candidate.label}: no size known`);
      const expectedAcceleration = { hardware: 'prefer-hardware', 'no-preference': 'no-preference', software: 'prefer-software' }[
        candidate.label.split(', ')[1]
      ];
      assert.equal(config.hardwareAcceleration, expectedAcceleration, candidate.label);
      if (candidate.label.includes(' avc,')) {
        assert.equal(hex(config.description), `01 42 C0 1E FF E1 00 06 ${SPS} 01 00 04 ${PPS}`, candidate.label);
      } else {
        assert.equal('description' in config, false, `${candidate.label}: no description on Annex B`);
      }
    }
  }
});

test('decoder candidates carry the coded size only once it is known', () => {
  const cases = [
    [{ width: 360, height: 800 }, { codedWidth: 360, codedHeight: 800 }],
    [{ width: 0, height: 800 }, {}],
    [null, {}],
  ];
  for (const [dimensions, expected] of cases) {
    const { exports } = freshSession();
    screen.setScreenDimensions(dimensions);
    for (const candidate of exports.buildScreenVideoDecoderConfigs('avc1.42E01E', bytes(CONFIG))) {
      const size = {};
      if ('codedWidth' in candidate.config) size.codedWidth = candidate.config.codedWidth;
      if ('codedHeight' in candidate.config) size.codedHeight = candidate.config.codedHeight;
      assert.deepEqual(size, expected, `${JSON.stringify(dimensions)}: ${candidate.label}`);
    }
  }
});

test('the payload in the configured decoder\'s framing', () => {
  const cases = [
    { name: 'avc: a key frame with its parameter sets', format: 'avc', input: `${CONFIG} ${IDR}`, key: true, expected: '00 00 00 04 65 88 84 00' },
    { name: 'avc: a delta', format: 'avc', input: DELTA, key: false, expected: '00 00 00 03 41 9A 02' },
    { name: 'annexb: a key frame without parameter sets', format: 'annexb', input: IDR, key: true, expected: `${CONFIG} ${IDR}` },
    { name: 'annexb: a key frame with its own', format: 'annexb', input: `${CONFIG} ${IDR}`, key: true, expected: `${CONFIG} ${IDR}` },
    { name: 'annexb: a delta', format: 'annexb', input: DELTA, key: false, expected: DELTA },
  ];
  for (const c of cases) {
    const { exports } = freshSession();
    video.setScreenVideoConfigChunk(bytes(CONFIG));
    video.setScreenVideoDecoderBitstreamFormat(c.format);
    const input = bytes(c.input);
    const payload = exports.buildScreenVideoPayload(input, c.key);
    assert.equal(hex(payload), hex(bytes(c.expected)), c.name);
    if (c.name.endsWith('a delta') && c.format === 'annexb') assert.equal(payload, input, 'a delta is passed as it is');
  }
});
