  const GameProfileData = Object.freeze({ build, format: FORMAT, SECTIONS });
  global.GameProfileData = GameProfileData;
  if (typeof module === 'object' && module && module.exports) module.exports = GameProfileData;
})(typeof globalThis !== 'undefined' ? globalThis : this);
