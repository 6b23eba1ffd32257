// Value conventions of every section, and the formatting helpers the view also uses.
// Builtins every value read calls are held here: a global lookup per call is slow in some hosts (a test's context).
const isArray = Array.isArray;
export const keysOf = Object.keys;
export const { max, min, round, floor } = Math;
export const LAST = Number.MAX_VALUE;
const isFinite = Number.isFinite;
const hasOwnProperty = Object.prototype.hasOwnProperty;
export const isPlainRecord = (value) => value !== null && typeof value === 'object' && !isArray(value);
export const hasOwn = (value, key) => value !== null && typeof value === 'object' && hasOwnProperty.call(value, key);
export const num = (value) => {
  if (typeof value === 'number') return isFinite(value) ? value : 0;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return isFinite(parsed) ? parsed : 0;
  }
  return 0;
};
export const isNumber = (value) => typeof value === 'number' && isFinite(value);
export const numberOrNull = (value) => (isNumber(value) ? value : null);
export const arr = (value) => (isArray(value) ? value : []);
export const obj = (value) => (isPlainRecord(value) ? value : {});
export const sum = (list, pick) => arr(list).reduce((total, item) => total + num(pick ? pick(item) : item), 0);
export const text = (value) => (typeof value === 'string' ? value : '');
export const valueOrNull = (value) => (value === undefined ? null : value);
export const own = (value, key) => (hasOwn(value, key) ? value[key] : undefined);
export const messageOf = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
export const presetName = (names, index, prefix) => {
  const name = arr(names)[index];
  return typeof name === 'string' && name.trim() !== '' ? name.trim() : (prefix || 'Preset') + ' ' + (index + 1);
};
export const RARITY_ORDER = ['Common', 'Rare', 'Epic', 'Legendary', 'Mythic', 'Ancestral'];
export const isDate = (value) => Object.prototype.toString.call(value) === '[object Date]' && !Number.isNaN(value.getTime());

const GROUPED = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
const SUFFIXES = ['', 'K', 'M', 'B', 'T', 'q', 'Q', 's', 'S', 'O', 'N', 'D', 'aa', 'ab', 'ac', 'ad', 'ae', 'af', 'ag'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export const pad2 = (value) => String(value).padStart(2, '0');

function fmt(value) {
  const number = num(value);
  const magnitude = Math.abs(number);
  if (magnitude < 1e6) return GROUPED.format(round(number) || 0);
  let scaled = magnitude;
  let suffix = 0;
  while (scaled >= 1000 && suffix < SUFFIXES.length - 1) {
    scaled /= 1000;
    suffix += 1;
  }
  // Two decimals can round up to 1000.00; then the next suffix says it right.
  if (Number(scaled.toFixed(2)) >= 1000 && suffix < SUFFIXES.length - 1) {
    scaled /= 1000;
    suffix += 1;
  }
  return (number < 0 ? '-' : '') + scaled.toFixed(2) + SUFFIXES[suffix];
}
const fmtInt = (value) => GROUPED.format(round(num(value)) || 0);
function fmtMult(value) {
  const number = num(value);
  const digits = number >= 100 ? 0 : number >= 10 ? 1 : number >= 1.995 ? 2 : 3;
  return '×' + new Intl.NumberFormat('en-US', { minimumFractionDigits: 0, maximumFractionDigits: digits }).format(number);
}
function fmtDuration(seconds) {
  const total = max(0, round(num(seconds)));
  const days = floor(total / 86400);
  const hours = floor((total % 86400) / 3600);
  const minutes = floor((total % 3600) / 60);
  const secs = total % 60;
  if (days > 0) return days + 'd ' + hours + 'h ' + minutes + 'm';
  if (hours > 0) return hours + 'h ' + pad2(minutes) + 'm';
  if (minutes > 0) return minutes + 'm ' + pad2(secs) + 's';
  return secs + 's';
}
function fmtHm(seconds) {
  const total = max(0, round(num(seconds)));
  return floor(total / 3600) + 'h ' + pad2(floor((total % 3600) / 60)) + 'm';
}
const fmtDate = (date) => (isDate(date) ? MONTHS[date.getMonth()] + ' ' + date.getDate() + ', ' + date.getFullYear() : '');
const fmtMonthYear = (date) => (isDate(date) ? MONTHS[date.getMonth()] + ' ' + date.getFullYear() : '');
export const fmtShortDate = (date) => (isDate(date) ? MONTHS[date.getMonth()] + ' ' + date.getDate() : '');
export function fmtTime(date) {
  if (!isDate(date)) return '';
  const hours = date.getHours();
  return (hours % 12 || 12) + ':' + pad2(date.getMinutes()) + (hours < 12 ? ' AM' : ' PM');
}
const fmtDateTime = (date) => (isDate(date) ? fmtDate(date) + ', ' + fmtTime(date) : '');
function fmtAge(date, now) {
  if (!isDate(date)) return '';
  const nowMs = isDate(now) ? now.getTime() : num(now);
  const seconds = (nowMs - date.getTime()) / 1000;
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return floor(seconds / 60) + ' min ago';
  if (seconds < 86400) return floor(seconds / 3600) + ' h ago';
  const days = floor(seconds / 86400);
  return days === 1 ? '1 day ago' : days + ' days ago';
}
export function fmtSpan(from, to) {
  if (!isDate(from) || !isDate(to)) return '';
  let months = (to.getFullYear() - from.getFullYear()) * 12 + (to.getMonth() - from.getMonth());
  if (to.getDate() < from.getDate()) months -= 1;
  months = max(0, months);
  const years = floor(months / 12);
  const rest = months % 12;
  const parts = [];
  if (years > 0) parts.push(years + (years === 1 ? ' year' : ' years'));
  if (rest > 0 || years === 0) parts.push(rest + (rest === 1 ? ' month' : ' months'));
  return parts.join(', ');
}
export function parseDate(value) {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}
export const pct = (part, total) => (num(total) > 0 ? round((num(part) / num(total)) * 100) : 0);
export function monogram(name) {
  const words = String(name === null || name === undefined ? '' : name)
    .replace(/[^\p{L}\p{N}\s]/gu, ' ')
    .split(/\s+/)
    .filter(Boolean);
  if (words.length === 0) return '··';
  if (words.length === 1) {
    const letters = Array.from(words[0]);
    const capitals = letters.filter((letter) => /\p{Lu}/u.test(letter));
    if (capitals.length >= 2) return capitals[0] + capitals[1];
    return letters.slice(0, 2).join('').toUpperCase();
  }
  return (Array.from(words[0])[0] + Array.from(words[1])[0]).toUpperCase();
}
export const titleCase = (value) =>
  String(value === null || value === undefined ? '' : value)
    .replace(/(^|[\s_-])(\p{L})/gu, (match, before, letter) => before + letter.toUpperCase())
    .replace(/[_-]/g, ' ');
const KEY_WORDS = new Map([
  ['CPW', 'per wave'],
  ['CPM', 'per minute'],
  ['ILM', 'inner land mine'],
  ['UW', 'ultimate weapon'],
  ['Ult', 'ultimate'],
]);
export function labelFromKey(key) {
  const spaced = String(key === null || key === undefined ? '' : key)
    .replace(/ThisRound$/, '')
    .replace(/_v2$/, '')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2');
  const words = spaced
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => (KEY_WORDS.has(word) ? KEY_WORDS.get(word) : word))
    .map((word, i) => (i === 0 ? word : word.toLowerCase()));
  const label = words.join(' ');
  return label.charAt(0).toUpperCase() + label.slice(1);
}

export const FORMAT = Object.freeze({
  fmt,
  fmtInt,
  fmtMult,
  fmtDuration,
  fmtHm,
  fmtDate,
  fmtMonthYear,
  fmtShortDate,
  fmtTime,
  fmtDateTime,
  fmtAge,
  fmtSpan,
  parseDate,
  pct,
  monogram,
  titleCase,
  labelFromKey,
});
