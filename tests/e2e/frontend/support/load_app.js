// The built app.js (CORVANE_APP_JS, else the dev build's), as the page server serves it and the tests that read
// the served text open it; and the page scripts loaded on demand, each run in a fresh node context as the page
// would run it. The node tests of the app's own logic import its modules instead (support/page_modules.js).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

function appScriptPath() {
  if (process.env.CORVANE_APP_JS) return process.env.CORVANE_APP_JS;
  return path.join(__dirname, '../../../../build/dev/static-gen/app.js');
}

// The built file of an asset key ("/vendor/towersdk.js"): from CORVANE_STATIC_GEN when it is a built script
// there, else static/ of the sources (the scripts written by hand, such as "/profile-share.js").
function pageScriptPath(key) {
  if (process.env.CORVANE_STATIC_GEN) {
    const built = path.join(process.env.CORVANE_STATIC_GEN, key);
    if (fs.existsSync(built)) return built;
  }
  const sourceDir = process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../../..');
  return path.join(sourceDir, 'static', key);
}

// Runs one on-demand page script in a fresh context, as the page would (with the page's text codecs), and
// returns the context: the script's globals are its members.
function loadPageScript(key, globals) {
  const context = vm.createContext(Object.assign({ console, TextEncoder, TextDecoder }, globals || {}));
  vm.runInContext(fs.readFileSync(pageScriptPath(key), 'utf8'), context, { filename: key });
  return context;
}

module.exports = { appScriptPath, loadPageScript, pageScriptPath };
