// The size of a PNG from its header: the signature checked, then width and height from the IHDR chunk.
'use strict';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// bytes: a Buffer, or a "data:image/png;base64," URL.
function pngHeader(bytes) {
  const buffer = typeof bytes === 'string' ? Buffer.from(bytes.replace(/^data:image\/png;base64,/, ''), 'base64') : bytes;
  if (buffer.length < 24 || !buffer.subarray(0, 8).equals(SIGNATURE)) throw new Error('not a PNG');
  if (buffer.toString('latin1', 12, 16) !== 'IHDR') throw new Error('the PNG does not start with IHDR');
  return { width: buffer.readUInt32BE(16), height: buffer.readUInt32BE(20), bytes: buffer.length };
}

module.exports = { pngHeader };
