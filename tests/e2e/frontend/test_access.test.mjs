// The tests' roads to the page's modules. support/test_access_page.js, the browser pages' first script, is run
// here in a context of its own and opened on the app's own modules as main.js opens it: each module's accessor
// object (app.<module>.<name>), the global form of a name one module exports, the refusal of a name two modules
// export, and replacements that reach the seams holding that module's function and no other. The node tests'
// road (support/page_modules.js) refuses a name two modules export the same way.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
const require = createRequire(import.meta.url);
const test = require('node:test');
const assert = require('node:assert/strict');
const { importAppModules, pageExports, pageSession, setPageState } = require('./support/page_modules.js');

const ROAD = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), 'support', 'test_access_page.js'), 'utf8');

// The app's modules under main.js's names ('paths-panels.js' is pathsPanels), a fresh instance per road.
async function appNamespaces() {
  const modules = await importAppModules({ fresh: true });
  const named = {};
  for (const [file, ns] of Object.entries(modules)) named[file.replace(/\.js$/, '').replace(/-(\w)/g, (m, c) => c.toUpperCase())] = ns;
  return named;
}

// A page context with the road run in it, opened on the app's modules and `extra` ones; `before` runs in the
// context first (the test's own scripts).
async function openRoad({ extra = {}, before = '' } = {}) {
  const modules = await appNamespaces();
  const page = vm.createContext({});
  if (before) vm.runInContext(before, page);
  vm.runInContext(ROAD, page);
  page.__corvaneTestAccess.open(Object.assign({}, modules, extra));
  return { modules, page, run: (source) => vm.runInContext(source, page) };
}

test('the browser road: each module has its accessors, read live and written through its setter', async () => {
  const { modules, page, run } = await openRoad();
  const paths = modules.paths;
  assert.equal(page.app.paths.state, paths.state);
  const loading = { status: 'loading' };
  paths.setState(loading);
  assert.equal(run('app.paths.state'), loading);
  assert.equal(run('state'), loading);
  const ready = { status: 'ready' };
  run('app.paths.state = ' + JSON.stringify(ready));
  assert.deepEqual(JSON.parse(JSON.stringify(paths.state)), ready);
  run("state = { status: 'error' }");
  assert.equal(paths.state.status, 'error');
  run("app.profile.viewState = { tab: 'battle' }");
  assert.equal(modules.profile.viewState.tab, 'battle');
  assert.equal(run('viewState.tab'), 'battle');
  assert.equal(page.__corvaneModules.paths, paths);
});

test('the browser road: a replaced function reaches the seams that hold it, and only those', async () => {
  const decoy = () => 'decoy';
  const other = { deps: { inputLabel: decoy } };
  const { modules, page, run } = await openRoad({ extra: { other } });
  const original = modules.pathsPanels.inputLabel;
  run("app.pathsPanels.inputLabel = (path) => 'first:' + path");
  for (const holder of [modules.pathsViews, modules.pathsPanels]) assert.equal(holder.deps.inputLabel('x'), 'first:x');
  assert.equal(page.app.pathsPanels.inputLabel('y'), 'first:y');
  // Replaced again, through its global form: the seams hold the first replacement now.
  run("inputLabel = (path) => 'second:' + path");
  for (const holder of [modules.pathsViews, modules.pathsPanels]) assert.equal(holder.deps.inputLabel('x'), 'second:x');
  assert.equal(modules.pathsPanels.inputLabel, original);
  assert.equal(other.deps.inputLabel, decoy);
  assert.equal(page.app.other.deps, undefined);
  assert.throws(() => run('app.paths.statusLine = () => null'), /the page has no road to replace statusLine/);
});

test('the browser road: a name two modules export has no global form, and says where to read it', async () => {
  const { modules, page, run } = await openRoad({ extra: { other: { state: 'other state', markKey: () => 'other' } } });
  for (const source of ['state', "state = 'x'", 'markKey', 'markKey = null']) {
    assert.throws(() => run(source), (error) => {
      const name = source.split(' ')[0];
      assert.match(error.message, new RegExp('^' + name + ' is exported by more than one module: use '));
      const [paths, other] = name === 'state' ? ['app.paths.state', 'app.other.state'] : ['app.pathsViews.markKey', 'app.other.markKey'];
      assert.ok(error.message.includes(paths) && error.message.includes(other), error.message);
      return true;
    }, source);
  }
  assert.equal(page.app.other.state, 'other state');
  assert.equal(page.app.paths.state, modules.paths.state);
  assert.equal(run('variant'), modules.paths.variant);
});

test("the browser road: a name the test's own scripts declare keeps their meaning", async () => {
  // Declared as a page's classic script declares a name: a property of the window that cannot be deleted.
  const before = "Object.defineProperty(globalThis, 'escapeHtml', { value: 'the test\\'s own', writable: true, configurable: false });";
  const { modules, run } = await openRoad({ before });
  assert.equal(run('escapeHtml'), "the test's own");
  assert.equal(run('app.helpers.escapeHtml'), modules.helpers.escapeHtml);
});

test('the node road: a name two modules export, set or hold in a seam is refused, one module is read', async () => {
  const first = () => 'first';
  const second = () => 'second';
  const modules = {
    'a.js': { shared: 1, only: 2, setShared() {}, deps: { render: first, alike: first } },
    'b.js': { shared: 3, setShared() {}, deps: { render: second, alike: first } },
  };
  const exports = pageExports(modules);
  assert.equal(exports.only, 2);
  assert.equal('missing' in exports, false);
  const rows = [
    ['reading', () => exports.shared, /shared is exported by a\.js and b\.js/],
    ['asking', () => 'shared' in exports, /shared is exported by a\.js and b\.js/],
    ['setting', () => setPageState(modules, { shared: 5 }), /shared is set by a\.js and b\.js/],
    ['setting a name no module sets', () => setPageState(modules, { only: 5 }), /no module sets only/],
    ['spying on seams that hold different functions', () => pageSession(modules).spy('render'), /the seams named render hold different functions/],
  ];
  for (const [name, call, refusal] of rows) assert.throws(call, refusal, name);
  const session = pageSession(modules);
  const calls = session.spy('alike');
  modules['b.js'].deps.alike('x');
  assert.deepEqual(calls, [['x']]);
  session.reset();
  assert.equal(modules['a.js'].deps.alike, first);
});
