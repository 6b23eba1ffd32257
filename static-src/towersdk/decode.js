// The tool export's bytes to the save root: the same document with the first letter of every key
// lower-cased. Depth is counted over the text before anything is parsed, without recursion, so no input
// can exhaust the stack; keys are checked before any object is built.

import { hasOwn, isObject } from './base.js';

const MAX_SAVE_DEPTH = 100;
const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
// A save holds at least one of these lists (camelCase); anything else is not the game's data.
const SAVE_MAIN_ARRAYS = [
  'battleHistory',
  'cardLevel',
  'researchLevel',
  'upgradeWorkshopLevel',
  'ultimateWeaponLevel',
  'highestWaveThisTier',
  'inventory',
  'moduleEquipped',
];
const MESSAGE_NOT_UTF8 = 'The tool export is not UTF-8 text.';
const MESSAGE_NOT_CONTAINER = 'The tool export is not a JSON object or list.';
const MESSAGE_TOO_DEEP = 'The tool export is nested deeper than ' + MAX_SAVE_DEPTH + ' levels.';
const MESSAGE_NO_SAVE = 'The tool export holds no save data: none of the game’s main lists is in it.';

// The export as UTF-8 bytes (a copy the scan may rewrite), and its text once it is known to be UTF-8.
function saveBytes(input) {
  if (typeof input === 'string') return new TextEncoder().encode(input);
  // Views of another realm (a test's context, a frame) are not instances of ours; isView sees them all.
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength).slice();
  if (Object.prototype.toString.call(input) === '[object ArrayBuffer]') return new Uint8Array(input).slice();
  throw new Error(MESSAGE_NOT_CONTAINER);
}
const utf8 = (bytes) => {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch (error) {
    throw new Error(MESSAGE_NOT_UTF8);
  }
};
const utf8Decoder = () => new TextDecoder('utf-8', { ignoreBOM: true });

// Builtins the hot loops call are held here: a global lookup per call is slow in some hosts (a test's context).
const imul = Math.imul;
const QUOTE = 34;
const UNSAFE_KEY_BYTES = Array.from(UNSAFE_KEYS, (key) => Array.from(key, (ch) => ch.charCodeAt(0)));
// Whether the bytes spell an unsafe key, its first letter in either case.
function spellsUnsafeKey(data, from, to) {
  if (to - from !== 9 && to - from !== 11) return false;
  for (const unsafe of UNSAFE_KEY_BYTES) {
    if (to - from !== unsafe.length) continue;
    let same = true;
    for (let i = 0; same && i < unsafe.length; i += 1) {
      const byte = i === 0 && data[from] >= 65 && data[from] <= 90 ? data[from] + 32 : data[from + i];
      same = byte === unsafe[i];
    }
    if (same) return true;
  }
  return false;
}
const BACKSLASH = 92;
// The bytes of a key with its first letter lower-cased hash to one number (FNV-1a), so the keys of an object
// are compared without making a string of each; equal hashes are then compared byte by byte.
function keyHash(bytes, from, to) {
  const first = bytes[from];
  let hash = imul(-2128831035 ^ (first >= 65 && first <= 90 ? first + 32 : first), 16777619);
  for (let i = from + 1; i < to; i += 1) hash = imul(hash ^ bytes[i], 16777619);
  return hash;
}
function sameLoweredKey(a, b) {
  if (a.to - a.from !== b.to - b.from) return false;
  for (let i = 0; i < a.to - a.from; i += 1) {
    let x = a.data[a.from + i];
    let y = b.data[b.from + i];
    if (i === 0) {
      if (x >= 65 && x <= 90) x += 32;
      if (y >= 65 && y <= 90) y += 32;
    }
    if (x !== y) return false;
  }
  return true;
}
// A key as the export spelled it (its first letter may already be lower-cased in place).
function keyText(key, decoder) {
  const text = decoder.decode(key.data.subarray(key.from, key.to));
  return key.capital ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

// The keys of one open object. Two keys conflict when they differ only in the case of their first letter, so
// only an object holding keys of both kinds needs comparing; it then indexes its keys by hash.
class ObjectKeys {
  constructor() {
    this.keys = [];
    this.capitals = 0;
    this.byHash = null;
  }
  // Adds a key; returns an earlier key it conflicts with, if any.
  add(key) {
    this.keys.push(key);
    if (key.capital) this.capitals += 1;
    if (this.byHash === null) {
      if (this.capitals === 0 || this.capitals === this.keys.length) return null;
      this.byHash = new Map();
      for (let i = 0; i < this.keys.length - 1; i += 1) this.index(this.keys[i]);
    }
    return this.index(key);
  }
  index(key) {
    const hash = keyHash(key.data, key.from, key.to);
    const earlier = this.byHash.get(hash);
    if (earlier === undefined) {
      this.byHash.set(hash, [key]);
      return null;
    }
    // The same key twice is plain JSON (the later value holds); two spellings of one key are not.
    const conflict = earlier.find((other) => other.capital !== key.capital && sameLoweredKey(other, key));
    earlier.push(key);
    return conflict || null;
  }
}

// A key written with escapes: decoded, checked and written back with its first letter lower-cased in the
// same number of bytes (a letter A to Z or its \u escape both have a lower-case form of the same length).
function escapedKey(bytes, from, to, decoder) {
  let key;
  try {
    key = JSON.parse('"' + decoder.decode(bytes.subarray(from, to)) + '"');
  } catch (error) {
    throw new Error(MESSAGE_NOT_CONTAINER);
  }
  const first = key.charCodeAt(0);
  if (first >= 65 && first <= 90) {
    if (bytes[from] === BACKSLASH && bytes[from + 1] === 117) {
      const hex = (first + 32).toString(16).padStart(4, '0');
      for (let i = 0; i < 4; i += 1) bytes[from + 2 + i] = hex.charCodeAt(i);
    } else {
      bytes[from] += 32;
    }
  }
  return key;
}

// One pass over the bytes: counts container depth, finds every key, refuses unsafe and conflicting keys and
// lower-cases each key's first letter in place. Only then does JSON.parse build anything, so every object of
// the save root is the parser's own. Bytes that are not JSON are left to the parser to refuse.
function lowerKeysInPlace(bytes) {
  const decoder = utf8Decoder();
  const open = []; // per open container: its ObjectKeys for an object, null for a list
  let expectKey = false;
  const length = bytes.length;
  // The next backslash at or after the current string (length when none), looked up again only once the
  // scan has passed it.
  let nextBackslash = -1;
  for (let i = 0; i < length; i += 1) {
    const code = bytes[i];
    if (code === QUOTE) {
      // The closing quote is the next one not escaped by an odd run of backslashes.
      const from = i + 1;
      let end = bytes.indexOf(QUOTE, from);
      if (end < 0) end = length;
      if (nextBackslash < from && nextBackslash < length) {
        nextBackslash = bytes.indexOf(BACKSLASH, from);
        if (nextBackslash < 0) nextBackslash = length;
      }
      const escaped = nextBackslash < end;
      if (escaped) {
        for (end = from; end < length && bytes[end] !== QUOTE; end += 1) if (bytes[end] === BACKSLASH) end += 1;
      }
      i = end;
      if (!expectKey) continue;
      expectKey = false;
      const to = end;
      // An escaped key is compared by the bytes of what it spells.
      const data = escaped ? new TextEncoder().encode(escapedKey(bytes, from, to, decoder)) : bytes;
      const key = escaped ? { data, from: 0, to: data.length, capital: false } : { data, from, to, capital: false };
      key.capital = data[key.from] >= 65 && data[key.from] <= 90;
      if (spellsUnsafeKey(key.data, key.from, key.to)) throw new Error('The tool export uses the unsafe key "' + keyText(key, decoder) + '".');
      const conflict = open[open.length - 1].add(key);
      if (conflict) {
        throw new Error('The tool export has the conflicting keys "' + keyText(conflict, decoder) + '" and "' + keyText(key, decoder) + '".');
      }
      if (!escaped && key.capital) bytes[key.from] += 32;
    } else if (code === 123 || code === 91) {
      if (open.length >= MAX_SAVE_DEPTH) throw new Error(MESSAGE_TOO_DEEP);
      open.push(code === 123 ? new ObjectKeys() : null);
      expectKey = code === 123;
    } else if (code === 125 || code === 93) {
      open.pop();
      expectKey = false;
    } else if (code === 44) {
      expectKey = open.length > 0 && open[open.length - 1] !== null;
    }
  }
}

const holdsSaveData = (record) =>
  isObject(record) && SAVE_MAIN_ARRAYS.some((key) => hasOwn(record, key) && Array.isArray(record[key]));

export const decodeInflatedSave = function decodeInflatedSave(input) {
  const bytes = saveBytes(input);
  utf8(bytes);
  lowerKeysInPlace(bytes);
  const text = utf8Decoder().decode(bytes).replace(/^\uFEFF+/, '');
  let root;
  try {
    root = JSON.parse(text);
  } catch (error) {
    throw new Error(MESSAGE_NOT_CONTAINER);
  }
  if (root === null || typeof root !== 'object') throw new Error(MESSAGE_NOT_CONTAINER);
  const found = Array.isArray(root) ? root.some(holdsSaveData) : holdsSaveData(root);
  if (!found) throw new Error(MESSAGE_NO_SAVE);
  return root;
};
