  const GameProfileView = Object.freeze({
    render,
    tabs,
    TABS,
    SECTIONS,
    ensureFormat,
    relicFamily,
    presetInitial,
    cardText,
    heatmap,
    esc,
  });
  global.GameProfileView = GameProfileView;
  // Under node the building blocks are listed too, so their rules are checked on small inputs.
  if (typeof module === 'object' && module && module.exports) module.exports = { GameProfileView, blocks: BLOCKS };
})(typeof globalThis !== 'undefined' ? globalThis : this);
