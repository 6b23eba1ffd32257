  // Every table is frozen with everything below it; the global holds the same frozen object.
  for (const key of Object.keys(kit)) deepFreeze(kit[key]);
  global.TowerSDK = Object.freeze(kit);
})(typeof globalThis !== 'undefined' ? globalThis : this);
