// Writes a 3.6 MB script of varied, minified-looking code (the size of the largest script the
// front-end loads), the same bytes on every run.
'use strict';
const fs = require('node:fs');
const out = process.argv[2];
const SIZE = 3646597;
let seed = 12345;
const next = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed;
};
const words = ['value', 'index', 'length', 'push', 'map', 'filter', 'reduce', 'state', 'level', 'module', 'card',
  'perk', 'tier', 'cost', 'bonus', 'damage', 'health', 'speed', 'range', 'wave', 'coins', 'gems', 'lab', 'upgrade'];
const parts = [];
let size = 0;
while (size < SIZE) {
  const a = words[next() % words.length];
  const b = words[next() % words.length];
  const n = next() % 100000;
  const line = `function ${a}${n}(${b},e){return e[${next() % 64}]?${b}.${a}(${n / 100}):${b}*${next() % 997}+"${a}${b}"}\n`;
  parts.push(line);
  size += line.length;
}
fs.writeFileSync(out, parts.join('').slice(0, SIZE));
