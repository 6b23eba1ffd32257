// Shared by the files below: safe reads of save values and frozen tables without a prototype.
export const hasOwn = (value, key) => value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, key);
export const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
export const asList = (value) => (Array.isArray(value) ? value : []);
export const asNumber = (value) => {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
};
export const own = (value, key) => (hasOwn(value, key) ? value[key] : undefined);
export const isIndex = (value, length) => Number.isInteger(value) && value >= 0 && value < length;
// A table keyed by text: a frozen object without a prototype, so no save-given key reaches Object's members.
export const keyedTable = (entries) => Object.freeze(Object.assign(Object.create(null), entries));
export const slugOf = (name) =>
  String(name)
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
export const truthy = (value) => value === true || (typeof value === 'number' && value > 0);
export const hms = (seconds) => {
  const total = Math.max(0, Math.round(seconds));
  return Math.floor(total / 3600) + ':' + Math.floor((total % 3600) / 60) + ':' + (total % 60);
};
// A deterministic sequence for the invented tables (a fixed seed; the same tables on every load).
export const seeded = (seed) => {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 4294967296;
  };
};
export const deepFreeze = (value, seen = new Set()) => {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function') || seen.has(value)) return value;
  seen.add(value);
  Object.freeze(value);
  for (const key of Object.getOwnPropertyNames(value)) {
    const descriptor = Object.getOwnPropertyDescriptor(value, key);
    if (descriptor && 'value' in descriptor) deepFreeze(descriptor.value, seen);
  }
  return value;
};

export const SDK_NAME = 'Corvane’s reference data';
export const SDK_VERSION = '1.0';
export const SDK_COMMIT = '';
export const SDK_PROJECT_URL = '';
export const SDK_LICENSE_URL = '';
