// Freezes a value and everything it holds, so a function that writes to what it was given throws in strict
// code and leaves it unchanged otherwise; tests then compare the value with a copy taken before the call.
'use strict';

function deepFreeze(value, seen = new Set()) {
  if (value === null || typeof value !== 'object' || seen.has(value)) return value;
  seen.add(value);
  for (const key of Reflect.ownKeys(value)) deepFreeze(value[key], seen);
  return Object.freeze(value);
}

module.exports = { deepFreeze };
