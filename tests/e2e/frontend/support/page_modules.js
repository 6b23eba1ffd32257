// The page scripts' ES modules of static-src/, imported as they are (the served files are their bundles):
// importPageModule('towersdk') is the namespace of static-src/towersdk/api.js, the module that builds the
// object the served script publishes. withGlobals sets page globals (TowerSDK, GameIcons, …) that a module
// reads when it is called, for one call, and puts the earlier ones back.
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');

function sourceDir() {
  return process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../../..');
}

function importPageModule(folder, file = 'api.js') {
  return import(pathToFileURL(path.join(sourceDir(), 'static-src', folder, file)).href);
}

function withGlobals(globals, run) {
  const earlier = new Map(Object.keys(globals).map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]));
  for (const [name, value] of Object.entries(globals)) {
    if (value === undefined) delete globalThis[name];
    else globalThis[name] = value;
  }
  try {
    return run();
  } finally {
    for (const [name, descriptor] of earlier) {
      if (descriptor) Object.defineProperty(globalThis, name, descriptor);
      else delete globalThis[name];
    }
  }
}

module.exports = { importPageModule, withGlobals };
