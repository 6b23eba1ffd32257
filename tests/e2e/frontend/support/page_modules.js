// The page scripts' ES modules of static-src/, imported as they are (the served files are their bundles):
// importPageModule('towersdk') is the namespace of static-src/towersdk/api.js, the module that builds the
// object the served script publishes. withGlobals sets page globals (TowerSDK, GameIcons, …) that a module
// reads when it is called, for one call, and puts the earlier ones back. importFreshPageModule gives a new
// instance of a module, with its state as the page starts. importAppModules gives every module
// of static-src/app by file name; pageSession replaces page globals and spies on page functions through the
// modules' `deps` seams until its reset, so each case starts from the modules' own functions; setPageState
// sets page state through its owner's setter.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

function sourceDir() {
  return process.env.CORVANE_SOURCE_DIR || path.join(__dirname, '../../../..');
}

function importPageModule(folder, file = 'api.js') {
  return import(pathToFileURL(path.join(sourceDir(), 'static-src', folder, file)).href);
}

// A fresh instance of one module (its own state as the page starts; the modules it imports are shared).
let freshCount = 0;
function importFreshPageModule(folder, file) {
  freshCount += 1;
  return import(pathToFileURL(path.join(sourceDir(), 'static-src', folder, file)).href + '?fresh=' + freshCount);
}

// Every module of the app but its entry (main.js starts the page), by file name ('video.js': namespace).
// With { fresh: true } they are a new instance of the whole module graph, every module's state as the page
// starts (support/fresh_page_hooks.mjs carries the instance's query to the modules they import).
let freshHooks = false;
let freshPages = 0;
async function importAppModules(options = {}) {
  let query = '';
  if (options.fresh) {
    if (!freshHooks) {
      require('node:module').register(pathToFileURL(path.join(__dirname, 'fresh_page_hooks.mjs')).href);
      freshHooks = true;
    }
    freshPages += 1;
    query = '?page=' + freshPages;
  }
  const folder = path.join(sourceDir(), 'static-src', 'app');
  const names = fs.readdirSync(folder).filter((name) => name.endsWith('.js') && name !== 'main.js');
  const entries = await Promise.all(names.map(async (name) => [name, await import(pathToFileURL(path.join(folder, name)).href + query)]));
  return Object.fromEntries(entries);
}

// The modules that export `name`, by file name.
function ownersOf(modules, name) {
  return Object.keys(modules).filter((file) => name in modules[file]);
}

// Every exported name of the modules, read live (a module's state as it is now, not when this was made). A name
// two modules export fails and names them: read it from `modules[file]`, never one of them by chance.
function pageExports(modules) {
  const owner = (name) => {
    if (typeof name !== 'string') return undefined;
    const files = ownersOf(modules, name);
    if (files.length > 1) throw new TypeError(name + ' is exported by ' + files.join(' and ') + ': read it from modules[file]');
    return files.length ? modules[files[0]] : undefined;
  };
  return new Proxy(
    {},
    {
      get: (target, name) => (owner(name) || {})[name],
      has: (target, name) => Boolean(owner(name)),
    },
  );
}

// Page globals and spies for one case: `globals` sets globals of the page (document, window, setTimeout, …),
// `spy(name, implementation)` puts a recording replacement in every `deps` seam that holds the function (and
// fails when none does, so a spy never silently misses, or when seams of that name hold different functions);
// reset puts everything back.
function pageSession(modules) {
  const undo = [];
  const namespaces = Object.values(modules);
  return {
    globals(values) {
      for (const [name, value] of Object.entries(values)) {
        const earlier = Object.getOwnPropertyDescriptor(globalThis, name);
        undo.push(() => {
          if (earlier) Object.defineProperty(globalThis, name, earlier);
          else delete globalThis[name];
        });
        Object.defineProperty(globalThis, name, { configurable: true, writable: true, value });
      }
    },
    spy(name, implementation) {
      const holders = namespaces.filter((ns) => ns.deps && Object.prototype.hasOwnProperty.call(ns.deps, name));
      if (!holders.length) throw new TypeError('the page has no seam for ' + name);
      if (new Set(holders.map((ns) => ns.deps[name])).size > 1) throw new TypeError('the seams named ' + name + ' hold different functions');
      const calls = [];
      const replacement = (...args) => {
        calls.push(args);
        return implementation ? implementation(...args) : undefined;
      };
      for (const holder of holders) {
        const earlier = holder.deps[name];
        undo.push(() => {
          holder.deps[name] = earlier;
        });
        holder.deps[name] = replacement;
      }
      return calls;
    },
    reset() {
      while (undo.length) undo.pop()();
    },
  };
}

// Sets page state through the setter its owner module exports ({screenVideoDecoderState: 'ready'} calls
// setScreenVideoDecoderState('ready')); a name no module, or more than one, can set fails.
function setPageState(modules, values) {
  for (const [name, value] of Object.entries(values)) {
    const setter = 'set' + name[0].toUpperCase() + name.slice(1);
    const owners = ownersOf(modules, name).filter((file) => typeof modules[file][setter] === 'function');
    if (owners.length !== 1) throw new TypeError(owners.length ? name + ' is set by ' + owners.join(' and ') : 'no module sets ' + name);
    modules[owners[0]][setter](value);
  }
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

// A loader of pages as they start, for one test file or case: each page is a fresh instance of the app's
// module graph with `globals` set until the next page, or until `after` (test.after, t.after) runs the reset.
// A page's `exports` reads every exported name live, `set` sets state through its owner, `spy` replaces a
// function in the seams its callers use.
function freshPageLoader(after) {
  const sessions = [];
  const resetPages = () => {
    while (sessions.length) sessions.pop().reset();
  };
  after(resetPages);
  return async function loadPage(globals) {
    resetPages();
    const modules = await importAppModules({ fresh: true });
    const session = pageSession(modules);
    sessions.push(session);
    session.globals(globals || {});
    return {
      exports: pageExports(modules),
      modules,
      spy: session.spy,
      globals: session.globals,
      set: (values) => setPageState(modules, values),
    };
  };
}

module.exports = { freshPageLoader, importAppModules, importFreshPageModule, importPageModule, pageExports, pageSession, setPageState, withGlobals };
