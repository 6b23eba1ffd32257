// Loads the built app.js (CORVANE_APP_JS, else the dev build's) into a fresh node context, as one classic
// script, so a test can replace any of its functions with a spy and read its top-level state.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

function appScriptPath() {
  if (process.env.CORVANE_APP_JS) return process.env.CORVANE_APP_JS;
  return path.join(__dirname, '../../../../build/dev/static-gen/app.js');
}

function loadApp(globals) {
  const context = vm.createContext(Object.assign({ module: { exports: {} }, console, URLSearchParams }, globals || {}));
  vm.runInContext(fs.readFileSync(appScriptPath(), 'utf8'), context, { filename: 'app.js' });
  return {
    context,
    exports: context.module.exports,
    run: (code) => vm.runInContext(code, context),
    // Replaces a page function and records the arguments of each call.
    spy(name, implementation) {
      const calls = [];
      context[name] = (...args) => {
        calls.push(args);
        return implementation ? implementation(...args) : undefined;
      };
      return calls;
    },
  };
}

module.exports = { loadApp, appScriptPath };
