// The page's H.264 framing and decoder description (static-src/app/h264.js, imported as it is), over hand-made
// byte strings and over a real clip from h264_clip_tool (CORVANE_H264_CLIP_TOOL, else the dev build's).
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { importPageModule } = require('./support/page_modules.js');

const h264 = await importPageModule('app', 'h264.js');
const bytes = (hex) => Uint8Array.from(hex.trim().split(/\s+/).filter(Boolean), (pair) => parseInt(pair, 16));
const hex = (array) =>
  array === null ? null : Array.from(array, (value) => value.toString(16).padStart(2, '0').toUpperCase()).join(' ');
const rangeHex = (input, ranges) => Array.from(ranges, (range) => hex(input.subarray(range.start, range.end)));

test('framing: one table of inputs and what is found in them', () => {
  const cases = [
    {
      input: '00 00 01 65 AA 00 00 00 01 41 BB',
      startCode: true,
      annexB: ['65 AA', '41 BB'],
      lengthPrefixed: [],
      key: true,
      idr: '65 AA',
    },
    {
      input: '65 88 11',
      startCode: false,
      annexB: [],
      lengthPrefixed: [],
      key: true,
      idr: '65 88 11',
      normalized: '00 00 00 01 65 88 11',
    },
    {
      input: '00 00 00 03 67 42 00',
      startCode: false,
      annexB: [],
      lengthPrefixed: ['67 42 00'],
      key: false,
      sps: '67 42 00',
      normalized: '00 00 00 01 67 42 00',
      avcc: '00 00 00 03 67 42 00',
    },
    {
      // One trailing byte: the 4-byte parse leaves it over, the 2- and 1-byte parses find a zero length.
      input: '00 00 00 03 67 42 00 99',
      startCode: false,
      annexB: [],
      lengthPrefixed: [],
      key: false,
      sps: null,
      normalized: '00 00 00 03 67 42 00 99',
      avcc: '',
    },
    {
      // A length too long for 4-byte prefixes, right for 2-byte ones.
      input: '00 02 65 01 00 01 41',
      startCode: false,
      annexB: [],
      lengthPrefixed: ['65 01', '41'],
      key: true,
      idr: '65 01',
      normalized: '00 00 00 01 65 01 00 00 00 01 41',
      avcc: '00 00 00 02 65 01 00 00 00 01 41',
    },
    {
      // 1-byte prefixes: but the first byte, 02, is itself taken for a lone unit of type 2.
      input: '02 65 01',
      startCode: false,
      annexB: [],
      lengthPrefixed: ['65 01'],
      key: true,
      idr: '65 01',
      lone: true,
      normalized: '00 00 00 01 02 65 01',
    },
    {
      input: '85 00 01',
      startCode: false,
      annexB: [],
      lengthPrefixed: [],
      key: false,
      idr: null,
      lone: false,
      normalized: '85 00 01',
      avcc: '',
    },
    {
      input: '80 65',
      lone: false,
      key: false,
    },
    {
      input: '00 00 01',
      startCode: false,
      annexB: [],
      lengthPrefixed: [],
      key: false,
      normalized: '00 00 01',
    },
    {
      input: '00 00 00 01 65 AA 00 00 01',
      startCode: true,
      annexB: ['65 AA'],
      key: true,
    },
    { input: '', startCode: false, annexB: [], lengthPrefixed: [], key: false, normalized: '', avcc: '' },
  ];
  for (const c of cases) {
    const input = bytes(c.input);
    const label = `input ${c.input || '(empty)'}`;
    if ('startCode' in c) assert.equal(h264.hasH264StartCode(input), c.startCode, label);
    if ('annexB' in c) assert.deepEqual(rangeHex(input, h264.getAnnexBH264Ranges(input)), c.annexB, label);
    if ('lengthPrefixed' in c) {
      assert.deepEqual(rangeHex(input, h264.getLengthPrefixedH264Ranges(input)), c.lengthPrefixed, label);
    }
    if ('key' in c) assert.equal(h264.isH264KeyFrame(input), c.key, label);
    if ('lone' in c) assert.equal(h264.looksLikeH264NalUnit(input), c.lone, label);
    if ('idr' in c) assert.equal(hex(h264.findH264NalUnit(input, 5)), c.idr, label);
    if ('sps' in c) assert.equal(hex(h264.findH264NalUnit(input, 7)), c.sps, label);
    if ('normalized' in c) assert.equal(hex(h264.normalizeH264AnnexB(input)), c.normalized, label);
    if ('avcc' in c) assert.equal(hex(h264.h264AnnexBToAvcc(input)), c.avcc, label);
  }
});

test('a range is its unit\'s start, end and length, start codes left out', () => {
  const input = bytes('00 00 01 65 AA 00 00 00 01 41 BB');
  assert.deepEqual(
    Array.from(h264.getAnnexBH264Ranges(input), (range) => ({ ...range })),
    [
      { start: 3, end: 5, length: 2 },
      { start: 9, end: 11, length: 2 },
    ]
  );
  const unit = h264.findH264NalUnit(input, 1);
  assert.equal(hex(unit), '41 BB');
  assert.equal(unit.buffer, input.buffer, 'a found unit is a view into its input');
});

test('parameter sets: description, codec string, dropping', () => {
  const sps = '67 42 C0 1F DA 01';
  const pps = '68 CE 3C 80';
  const config = bytes(`00 00 00 01 ${sps} 00 00 00 01 ${pps}`);
  const cases = [
    {
      name: 'SPS 67 42 C0 1F and a PPS',
      input: config,
      codec: 'avc1.42C01F',
      description: `01 42 C0 1F FF E1 00 06 ${sps} 01 00 04 ${pps}`,
      parameterSets: true,
    },
    {
      name: 'the same, length-prefixed',
      input: bytes(`00 00 00 06 ${sps} 00 00 00 04 ${pps}`),
      codec: 'avc1.42C01F',
      description: `01 42 C0 1F FF E1 00 06 ${sps} 01 00 04 ${pps}`,
      parameterSets: true,
    },
    {
      name: 'an SPS of 3 bytes',
      input: bytes(`00 00 00 01 67 42 C0 00 00 00 01 ${pps}`),
      codec: null,
      description: null,
      parameterSets: true,
    },
    { name: 'an SPS without a PPS', input: bytes(`00 00 00 01 ${sps}`), codec: 'avc1.42C01F', description: null, parameterSets: false },
    { name: 'a PPS alone', input: bytes(`00 00 00 01 ${pps}`), codec: null, description: null, parameterSets: false },
    { name: 'a lone SPS with low bytes', input: bytes('67 04 00 0A'), codec: 'avc1.04000A', description: null, parameterSets: false },
  ];
  for (const c of cases) {
    assert.equal(h264.getScreenVideoCodecString(c.input), c.codec, c.name);
    assert.equal(hex(h264.buildAvcDecoderDescription(c.input)), c.description, c.name);
    assert.equal(h264.hasH264ParameterSets(c.input), c.parameterSets, c.name);
  }
  assert.deepEqual(Array.from(h264.h264AnnexBToAvcc(config, { dropParameterSets: true })), []);
  assert.deepEqual(Array.from(h264.h264AnnexBToAvcc(bytes(sps), { dropParameterSets: true })), []);
  assert.equal(hex(h264.h264AnnexBToAvcc(bytes(sps))), `00 00 00 06 ${sps}`);
  const frame = bytes(`00 00 01 ${sps} 00 00 01 ${pps} 00 00 01 65 88 84`);
  assert.equal(hex(h264.h264AnnexBToAvcc(frame, { dropParameterSets: true })), '00 00 00 03 65 88 84');
  assert.equal(h264.isH264ParameterSetNal(bytes(pps)), true);
  assert.equal(h264.isH264ParameterSetNal(bytes('65 88')), false);
});

test('the picture size of an SPS, as ffmpeg writes them for each profile', () => {
  // [name, SPS unit, size]; each SPS from libx264 for the size named (High, Main, Baseline, High 4:4:4).
  const rows = [
    ['High 1080x2400, cropped width', '67 64 00 32 AC D9 40 44 01 2D E5 F0 11 00 00 03 00 01 00 00 03 00 3C 0F 18 31 96', { width: 1080, height: 2400 }],
    ['Main 2400x1080, cropped height', '67 4D 40 32 EC A0 12 C0 44 FC B8 08 80 00 00 03 00 80 00 00 1E 07 8C 18 CB', { width: 2400, height: 1080 }],
    ['Baseline 360x800', '67 42 C0 1E D9 01 70 65 E5 F0 11 00 00 03 00 01 00 00 03 00 3C 0F 16 2E 48', { width: 360, height: 800 }],
    ['High 4:4:4 720x1280', '67 F4 00 1F 91 9B 28 16 81 43 60 22 00 00 03 00 02 00 00 03 00 78 1E 30 63 2C', { width: 720, height: 1280 }],
    ['cut short', '67 64 00 32 AC D9', null],
    ['no SPS', '68 CE 3C 80', null],
  ];
  // The page's objects come from another realm: compared by their fields.
  const sizeOf = (input) => {
    const found = h264.getH264SpsSize(input);
    return found && { width: found.width, height: found.height };
  };
  for (const [name, unit, size] of rows) {
    assert.deepEqual(sizeOf(bytes('00 00 00 01 ' + unit + ' 00 00 00 01 68 EB E3 CB 22 C0')), size, name + ' (Annex B)');
    const length = bytes(unit).length;
    const prefixed = bytes([0, 0, length >> 8, length & 0xff].map((value) => value.toString(16)).join(' ') + ' ' + unit);
    assert.deepEqual(sizeOf(prefixed), size, name + ' (length-prefixed)');
  }
  assert.equal(h264.getH264SpsSize(null), null);
});

test('small helpers', () => {
  assert.equal(h264.toHexByte(0), '00');
  assert.equal(h264.toHexByte(10), '0A');
  assert.equal(h264.toHexByte(255), 'FF');
  const target = new Uint8Array(6);
  h264.writeU16(target, 0, 0x1234);
  h264.writeU32(target, 2, 0xdeadbeef);
  assert.equal(hex(target), '12 34 DE AD BE EF');
  assert.equal(hex(h264.concatUint8Arrays(bytes('01 02'), bytes('03'))), '01 02 03');
  assert.equal(hex(h264.wrapH264NalUnitAnnexB(bytes('65 88'))), '00 00 00 01 65 88');
  assert.equal(hex(h264.wrapH264NalUnitAvcc(bytes('65 88'))), '00 00 00 02 65 88');
  const lengths = h264.buildH264AvccPayload(bytes('00 00 01 67 01 00 00 01 41 02'), [{ start: 3, end: 5, length: 2 }, { start: 8, end: 10, length: 2 }], {
    dropParameterSets: true,
  });
  assert.equal(hex(lengths), '00 00 00 02 41 02');
});

// The server bytes of a clip: a 12-byte codec header, then packets of an 8-byte pts-and-flags field, a 4-byte
// length and the payload. The configuration packet's flag is the top bit.
function readClip(file) {
  const data = new Uint8Array(fs.readFileSync(file));
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const packets = [];
  for (let offset = 12; offset + 12 <= data.length; ) {
    const high = view.getUint32(offset);
    const length = view.getUint32(offset + 8);
    packets.push({ config: (high & 0x80000000) !== 0, data: data.subarray(offset + 12, offset + 12 + length) });
    offset += 12 + length;
  }
  return packets;
}

test('a real clip: its codec string, description and access units', () => {
  const tool =
    process.env.CORVANE_H264_CLIP_TOOL || path.join(path.dirname(new URL(import.meta.url).pathname), '../../../build/dev/tests/support/h264_clip/h264_clip_tool');
  assert.ok(fs.existsSync(tool), `the clip tool ${tool} is built`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-h264-'));
  try {
    execFileSync(tool, [dir, '30', '360', '800', '30', '30']);
    const packets = readClip(path.join(dir, 'clip.bin'));
    const [config, ...frames] = packets;
    assert.equal(config.config, true);
    assert.equal(frames.length, 30);
    assert.equal(h264.getScreenVideoCodecString(config.data), 'avc1.42C01E');

    const sps = h264.findH264NalUnit(config.data, 7);
    const pps = h264.findH264NalUnit(config.data, 8);
    const expected = [0x01, 0x42, 0xc0, 0x1e, 0xff, 0xe1, sps.length >> 8, sps.length & 0xff, ...sps, 0x01];
    expected.push(pps.length >> 8, pps.length & 0xff, ...pps);
    assert.deepEqual(Array.from(h264.buildAvcDecoderDescription(config.data)), expected);

    assert.equal(h264.isH264KeyFrame(frames[0].data), true);
    assert.equal(h264.isH264KeyFrame(frames[1].data), false);
    for (const [index, frame] of frames.entries()) {
      const annexB = frame.data;
      const avcc = h264.h264AnnexBToAvcc(annexB);
      const units = h264.getLengthPrefixedH264Ranges(avcc);
      assert.ok(units.length > 0, `frame ${index}`);
      const prefixed = units.reduce((total, unit) => total + 4 + unit.length, 0);
      assert.equal(prefixed, avcc.length, `frame ${index}: lengths and prefixes make the whole`);
      const starts = h264.getAnnexBH264Ranges(annexB);
      assert.equal(units.length, starts.length, `frame ${index}: one prefixed unit per start-coded unit`);
      const back = h264.normalizeH264AnnexB(avcc);
      const unitsOf = (input) => rangeHex(input, h264.getAnnexBH264Ranges(input));
      assert.deepEqual(unitsOf(back), unitsOf(annexB), `frame ${index}: the same units in the same order`);
      // Start codes come back as 00 00 00 01: where the encoder wrote those, the round trip is byte for byte
      // (x264 starts its first access unit's units with 00 00 01).
      const shortCodes = starts.some((unit) => unit.start < 4 || annexB[unit.start - 4] !== 0);
      if (index > 0) assert.equal(shortCodes, false, `frame ${index}: 4-byte start codes`);
      if (!shortCodes) assert.deepEqual(Array.from(back), Array.from(annexB), `frame ${index}: byte for byte`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
