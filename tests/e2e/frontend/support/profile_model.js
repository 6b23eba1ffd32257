// The profile scripts as built (the kit, the model and the view, each in a node context of its own) and a
// model built from an export object the way the Game Profile page builds it: the kit's save root of its text
// and the plain JSON.
'use strict';
const { loadPageScript } = require('./load_app.js');

function loadProfileScripts() {
  const sdk = loadPageScript('/vendor/towersdk.js').TowerSDK;
  const GameProfileData = loadPageScript('/profile-data.js', { module: { exports: {} } }).GameProfileData;
  const GameProfileView = loadPageScript('/profile-view.js', { module: { exports: {} }, TowerSDK: sdk, GameProfileData }).GameProfileView;
  return { sdk, GameProfileData, GameProfileView };
}

// `now` is the build's clock; the export's own ExportedAt is its date, as on the page.
function buildModel({ sdk, GameProfileData }, json, now) {
  const text = JSON.stringify(json);
  const root = sdk.decodeInflatedSave(new TextEncoder().encode(text));
  return GameProfileData.build(sdk, root, JSON.parse(text), { exportedAt: json.ExportedAt || null, now });
}

module.exports = { loadProfileScripts, buildModel };
