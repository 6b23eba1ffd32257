// The tests' road to the page's state, run in the page before app.js (a Playwright init script, the window
// tests' page script). app.js's modules leave nothing in the global scope; main.js finds
// `__corvaneTestAccess.open` and hands it the module namespaces by module (paths, pathsViews, profile, …).
// Each module gets an accessor object, `app.<module>.<name>` (app.paths.state, app.profile.viewState):
// reading gives the live binding; writing a module's state calls the setter its module exports
// (`app.settings.settingsSnapshot = x` is setSettingsSnapshot(x)); writing a function puts the replacement in
// every `deps` seam that holds that module's function (the modules call those functions through it) and fails
// when none does, so a replacement never silently misses.
// A name exported by one module only is also a global accessor to the same (`settingsSnapshot`). A name two
// modules export has no global form: reading or writing it fails and names the modules, so a test never gets
// one of them by chance. A name the test's own scripts already declare keeps their meaning and is reached
// through `app.<module>` alone.
function installCorvaneTestAccess(scope) {
  scope.__corvaneTestAccess = {
    open(modules) {
      scope.__corvaneModules = modules;
      const seamsHolding = (fn) => {
        const found = [];
        for (const ns of Object.values(modules)) {
          if (!ns.deps) continue;
          for (const key of Object.keys(ns.deps)) if (ns.deps[key] === fn) found.push([ns.deps, key]);
        }
        return found;
      };
      const accessor = (ns, name) => {
        let replacement = null;
        return {
          enumerable: true,
          configurable: true,
          get: () => (replacement ? replacement.value : ns[name]),
          set(value) {
            const setter = 'set' + name[0].toUpperCase() + name.slice(1);
            if (typeof ns[name] !== 'function' && typeof ns[setter] === 'function') return ns[setter](value);
            const current = replacement ? replacement.value : ns[name];
            const holders = typeof ns[name] === 'function' ? seamsHolding(current) : [];
            if (!holders.length) throw new TypeError('the page has no road to replace ' + name);
            for (const [seam, key] of holders) seam[key] = value;
            replacement = { value };
          },
        };
      };
      const app = {};
      const owners = new Map();
      for (const [moduleName, ns] of Object.entries(modules)) {
        const road = {};
        for (const name of Object.keys(ns)) {
          if (name === 'deps') continue;
          const descriptor = accessor(ns, name);
          Object.defineProperty(road, name, descriptor);
          if (!owners.has(name)) owners.set(name, []);
          owners.get(name).push({ moduleName, descriptor });
        }
        app[moduleName] = Object.freeze(road);
      }
      Object.defineProperty(scope, 'app', { configurable: true, value: Object.freeze(app) });
      for (const [name, list] of owners) {
        const own = Object.getOwnPropertyDescriptor(scope, name);
        if (own && !own.configurable) continue;
        if (list.length === 1) {
          Object.defineProperty(scope, name, list[0].descriptor);
          continue;
        }
        const where = list.map((entry) => 'app.' + entry.moduleName + '.' + name).join(' or ');
        const refuse = () => {
          throw new TypeError(name + ' is exported by more than one module: use ' + where);
        };
        Object.defineProperty(scope, name, { configurable: true, get: refuse, set: refuse });
      }
    },
  };
}
installCorvaneTestAccess(globalThis);
