  const published = Object.freeze(Object.assign(Object.create(null), api, { foldName, baseRarity, round }));
  scope.UpgradePathsInputs = published;
  if (typeof module === 'object' && module && typeof module.exports === 'object') module.exports = published;
})(typeof globalThis !== 'undefined' ? globalThis : this);
