// The profile modules (the kit, the model and the view, imported from static-src/) and a model built from an
// export object the way the Game Profile page builds it: the kit's save root of its text and the plain JSON.
'use strict';
const { importPageModule } = require('./page_modules.js');

// Also sets the globals the page holds when the view draws (TowerSDK, GameProfileData).
async function loadProfileScripts() {
  const sdk = (await importPageModule('towersdk')).TowerSDK;
  const GameProfileData = (await importPageModule('profile-data')).GameProfileData;
  Object.assign(globalThis, { TowerSDK: sdk, GameProfileData });
  const GameProfileView = (await importPageModule('profile-view')).GameProfileView;
  return { sdk, GameProfileData, GameProfileView };
}

// `now` is the build's clock; the export's own ExportedAt is its date, as on the page.
function buildModel({ sdk, GameProfileData }, json, now) {
  const text = JSON.stringify(json);
  const root = sdk.decodeInflatedSave(new TextEncoder().encode(text));
  return GameProfileData.build(sdk, root, JSON.parse(text), { exportedAt: json.ExportedAt || null, now });
}

module.exports = { loadProfileScripts, buildModel };
