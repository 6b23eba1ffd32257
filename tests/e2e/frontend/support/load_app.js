// Loads the built app.js (CORVANE_APP_JS, else the dev build's) into a fresh node context, as the page would
// run it, with the tests' road to its modules (support/test_access.js): every exported name of the page is a
// global of the context, a test's code reads and sets them, and `spy` replaces a function in the seams the
// modules call it through.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { TEST_ACCESS_SOURCE } = require('./test_access.js');

function appScriptPath() {
  if (process.env.CORVANE_APP_JS) return process.env.CORVANE_APP_JS;
  return path.join(__dirname, '../../../../build/dev/static-gen/app.js');
}

function loadApp(globals) {
  const context = vm.createContext(Object.assign({ console, URLSearchParams }, globals || {}));
  vm.runInContext(TEST_ACCESS_SOURCE + '\n__corvaneTestAccess.startPage = false;', context, { filename: 'test_access.js' });
  vm.runInContext(fs.readFileSync(appScriptPath(), 'utf8'), context, { filename: 'app.js' });
  const run = (code) => vm.runInContext(code, context);
  // Every exported name of the page's modules, as the tests once read them from the script's exports.
  const exports = Object.assign({}, ...Object.values(context.__corvaneModules));
  return {
    context,
    exports,
    run,
    // Replaces a page function and records the arguments of each call.
    spy(name, implementation) {
      const calls = [];
      context.__spyTarget = (...args) => {
        calls.push(args);
        return implementation ? implementation(...args) : undefined;
      };
      run(name + ' = __spyTarget; delete globalThis.__spyTarget;');
      return calls;
    },
  };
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

module.exports = { loadApp, appScriptPath, loadPageScript, pageScriptPath };
