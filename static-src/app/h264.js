// H.264 elementary-stream bytes as the live screen viewer receives them: how the units are framed, the
// conversions between start codes and length prefixes, the decoder description and the codec string, key
// frames and parameter sets. Pure: nothing here keeps state or throws on malformed input, and results are views
// into the input wherever no copy is needed.

const H264_NAL_IDR = 5;
const H264_NAL_SPS = 7;
const H264_NAL_PPS = 8;

function h264NalType(bytes) {
  return bytes && bytes.length > 0 ? bytes[0] & 0x1f : -1;
}

export function toHexByte(value) {
  return ((Number(value) & 0xff) | 0x100).toString(16).slice(1).toUpperCase();
}

export function writeU16(target, offset, value) {
  target[offset] = (value >>> 8) & 0xff;
  target[offset + 1] = value & 0xff;
}

export function writeU32(target, offset, value) {
  target[offset] = (value >>> 24) & 0xff;
  target[offset + 1] = (value >>> 16) & 0xff;
  target[offset + 2] = (value >>> 8) & 0xff;
  target[offset + 3] = value & 0xff;
}

export function concatUint8Arrays(a, b) {
  const first = a || new Uint8Array(0);
  const second = b || new Uint8Array(0);
  const joined = new Uint8Array(first.length + second.length);
  joined.set(first, 0);
  joined.set(second, first.length);
  return joined;
}

export function hasH264StartCode(bytes) {
  if (!bytes) return false;
  for (let i = 0; i < bytes.length - 3; i += 1) {
    if (bytes[i] !== 0 || bytes[i + 1] !== 0) continue;
    if (bytes[i + 2] === 1) return true;
    if (bytes[i + 2] === 0 && bytes[i + 3] === 1) return true;
  }
  return false;
}

export function getAnnexBH264Ranges(bytes) {
  if (!bytes) return [];
  const codes = [];
  let i = 0;
  while (i < bytes.length - 2) {
    if (bytes[i] === 0 && bytes[i + 1] === 0 && bytes[i + 2] === 1) {
      codes.push({ position: i, data: i + 3 });
      i += 3;
    } else if (i < bytes.length - 3 && bytes[i] === 0 && bytes[i + 1] === 0 && bytes[i + 2] === 0 && bytes[i + 3] === 1) {
      codes.push({ position: i, data: i + 4 });
      i += 4;
    } else {
      i += 1;
    }
  }
  const ranges = [];
  for (let k = 0; k < codes.length; k += 1) {
    const start = codes[k].data;
    const end = k + 1 < codes.length ? codes[k + 1].position : bytes.length;
    if (end > start) ranges.push({ start, end, length: end - start });
  }
  return ranges;
}

function readLengthPrefix(bytes, offset, size) {
  let length = 0;
  for (let k = 0; k < size; k += 1) length = length * 256 + bytes[offset + k];
  return length;
}

export function getLengthPrefixedH264Ranges(bytes) {
  if (!bytes || bytes.length === 0) return [];
  for (const size of [4, 2, 1]) {
    const ranges = [];
    let offset = 0;
    let failed = false;
    while (offset + size <= bytes.length) {
      const length = readLengthPrefix(bytes, offset, size);
      offset += size;
      if (length === 0 || offset + length > bytes.length) {
        failed = true;
        break;
      }
      ranges.push({ start: offset, end: offset + length, length });
      offset += length;
    }
    if (!failed && ranges.length > 0 && ranges[ranges.length - 1].end === bytes.length) return ranges;
  }
  return [];
}

export function looksLikeH264NalUnit(bytes) {
  if (!bytes || bytes.length === 0) return false;
  const type = bytes[0] & 0x1f;
  return (bytes[0] & 0x80) === 0 && type >= 1 && type <= 12;
}

export function isH264ParameterSetNal(bytes) {
  const type = h264NalType(bytes);
  return type === H264_NAL_SPS || type === H264_NAL_PPS;
}

export function findH264NalUnit(bytes, nalType) {
  if (!bytes || bytes.length === 0) return null;
  if (looksLikeH264NalUnit(bytes) && h264NalType(bytes) === nalType) return bytes;
  for (const range of getAnnexBH264Ranges(bytes)) {
    if ((bytes[range.start] & 0x1f) === nalType) return bytes.subarray(range.start, range.end);
  }
  for (const range of getLengthPrefixedH264Ranges(bytes)) {
    if ((bytes[range.start] & 0x1f) === nalType) return bytes.subarray(range.start, range.end);
  }
  return null;
}

export function isH264KeyFrame(bytes) {
  return findH264NalUnit(bytes, H264_NAL_IDR) !== null;
}

export function hasH264ParameterSets(bytes) {
  return findH264NalUnit(bytes, H264_NAL_SPS) !== null && findH264NalUnit(bytes, H264_NAL_PPS) !== null;
}

export function wrapH264NalUnitAnnexB(bytes) {
  const unit = bytes || new Uint8Array(0);
  const wrapped = new Uint8Array(unit.length + 4);
  wrapped[3] = 1;
  wrapped.set(unit, 4);
  return wrapped;
}

export function wrapH264NalUnitAvcc(bytes) {
  const unit = bytes || new Uint8Array(0);
  const wrapped = new Uint8Array(unit.length + 4);
  writeU32(wrapped, 0, unit.length);
  wrapped.set(unit, 4);
  return wrapped;
}

export function normalizeH264AnnexB(bytes) {
  if (!bytes || bytes.length === 0 || hasH264StartCode(bytes)) return bytes;
  if (looksLikeH264NalUnit(bytes)) return wrapH264NalUnitAnnexB(bytes);
  const ranges = getLengthPrefixedH264Ranges(bytes);
  if (ranges.length === 0) return bytes;
  const size = ranges.reduce((total, range) => total + 4 + range.length, 0);
  const out = new Uint8Array(size);
  let offset = 0;
  for (const range of ranges) {
    out[offset + 3] = 1;
    out.set(bytes.subarray(range.start, range.end), offset + 4);
    offset += 4 + range.length;
  }
  return out;
}

export function buildH264AvccPayload(bytes, ranges, options = {}) {
  const drop = Boolean(options && options.dropParameterSets);
  const kept = (ranges || []).filter((range) => {
    if (!drop) return true;
    const type = bytes[range.start] & 0x1f;
    return type !== H264_NAL_SPS && type !== H264_NAL_PPS;
  });
  if (kept.length === 0) return new Uint8Array(0);
  const size = kept.reduce((total, range) => total + 4 + range.length, 0);
  const out = new Uint8Array(size);
  let offset = 0;
  for (const range of kept) {
    writeU32(out, offset, range.length);
    out.set(bytes.subarray(range.start, range.end), offset + 4);
    offset += 4 + range.length;
  }
  return out;
}

export function h264AnnexBToAvcc(bytes, options = {}) {
  if (!bytes || bytes.length === 0) return bytes;
  if (!hasH264StartCode(bytes)) {
    if (looksLikeH264NalUnit(bytes)) {
      if (options && options.dropParameterSets && isH264ParameterSetNal(bytes)) return new Uint8Array(0);
      return wrapH264NalUnitAvcc(bytes);
    }
    const ranges = getLengthPrefixedH264Ranges(bytes);
    if (ranges.length > 0) return buildH264AvccPayload(bytes, ranges, options);
    return new Uint8Array(0);
  }
  return buildH264AvccPayload(bytes, getAnnexBH264Ranges(bytes), options);
}

export function buildAvcDecoderDescription(bytes) {
  const annexB = normalizeH264AnnexB(bytes);
  const sps = findH264NalUnit(annexB, H264_NAL_SPS);
  const pps = findH264NalUnit(annexB, H264_NAL_PPS);
  if (!sps || !pps || sps.length < 4 || sps.length > 65535 || pps.length > 65535) return null;
  const description = new Uint8Array(11 + sps.length + pps.length);
  description[0] = 1;
  description[1] = sps[1];
  description[2] = sps[2];
  description[3] = sps[3];
  description[4] = 0xff;
  description[5] = 0xe1;
  writeU16(description, 6, sps.length);
  description.set(sps, 8);
  description[8 + sps.length] = 1;
  writeU16(description, 9 + sps.length, pps.length);
  description.set(pps, 11 + sps.length);
  return description;
}

export function getScreenVideoCodecString(bytes) {
  const sps = findH264NalUnit(bytes, H264_NAL_SPS);
  if (!sps || sps.length < 4) return null;
  return `avc1.${toHexByte(sps[1])}${toHexByte(sps[2])}${toHexByte(sps[3])}`;
}

// The RBSP of a unit (its emulation-prevention bytes removed), without the unit's header byte.
function h264UnitPayload(nal) {
  const out = [];
  let zeros = 0;
  for (let i = 1; i < nal.length; i += 1) {
    const value = nal[i];
    if (zeros >= 2 && value === 3) {
      zeros = 0;
      continue;
    }
    zeros = value === 0 ? zeros + 1 : 0;
    out.push(value);
  }
  return out;
}

const H264_CHROMA_PROFILES = [100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135];

// The picture size in pixels that the SPS in `bytes` (Annex B or length-prefixed) gives: its macroblocks less
// the cropping. Null without a whole SPS. A new configuration of the stream (the device turned) brings its size.
export function getH264SpsSize(bytes) {
  const sps = findH264NalUnit(bytes, H264_NAL_SPS);
  if (!sps || sps.length < 4) return null;
  const data = h264UnitPayload(sps);
  let bit = 0;
  const u = (count) => {
    let value = 0;
    for (let i = 0; i < count; i += 1) {
      const index = bit >> 3;
      if (index >= data.length) throw new RangeError('SPS ends early');
      value = value * 2 + ((data[index] >> (7 - (bit & 7))) & 1);
      bit += 1;
    }
    return value;
  };
  const ue = () => {
    let leading = 0;
    while (u(1) === 0) {
      leading += 1;
      if (leading > 31) throw new RangeError('SPS value too long');
    }
    return 2 ** leading - 1 + u(leading);
  };
  const se = () => {
    const code = ue();
    return code % 2 === 1 ? (code + 1) / 2 : -code / 2;
  };
  try {
    const profile = u(8);
    u(16); // constraint flags and level
    ue(); // seq_parameter_set_id
    let chroma = 1;
    let separatePlanes = 0;
    if (H264_CHROMA_PROFILES.includes(profile)) {
      chroma = ue();
      if (chroma === 3) separatePlanes = u(1);
      ue(); // bit depths
      ue();
      u(1); // lossless bypass
      if (u(1)) {
        for (let list = 0; list < (chroma === 3 ? 12 : 8); list += 1) {
          if (!u(1)) continue;
          let last = 8;
          let next = 8;
          for (let j = 0; j < (list < 6 ? 16 : 64); j += 1) {
            if (next !== 0) next = (last + se() + 256) % 256;
            last = next === 0 ? last : next;
          }
        }
      }
    }
    ue(); // log2_max_frame_num_minus4
    const pocType = ue();
    if (pocType === 0) {
      ue();
    } else if (pocType === 1) {
      u(1);
      se();
      se();
      const cycle = ue();
      for (let i = 0; i < cycle; i += 1) se();
    }
    ue(); // max_num_ref_frames
    u(1); // gaps_in_frame_num_value_allowed_flag
    const widthMbs = ue() + 1;
    const heightUnits = ue() + 1;
    const frameMbsOnly = u(1);
    if (!frameMbsOnly) u(1);
    u(1); // direct_8x8_inference_flag
    let crop = [0, 0, 0, 0];
    if (u(1)) crop = [ue(), ue(), ue(), ue()];
    const arrayType = separatePlanes ? 0 : chroma;
    const unitX = arrayType === 1 || arrayType === 2 ? 2 : 1;
    const unitY = (arrayType === 1 ? 2 : 1) * (2 - frameMbsOnly);
    const width = widthMbs * 16 - (crop[0] + crop[1]) * unitX;
    const height = (2 - frameMbsOnly) * heightUnits * 16 - (crop[2] + crop[3]) * unitY;
    return width > 0 && height > 0 ? { width, height } : null;
  } catch (error) {
    return null;
  }
}
