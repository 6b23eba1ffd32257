// The tests' road to the page's state, run in the page before app.js (a Playwright init script, the window
// tests' page script). app.js's modules leave nothing in the global
// scope; main.js finds `__corvaneTestAccess.open` and hands it the module namespaces. This makes each
// exported name a global accessor, so a test's page code reads and writes the page's names as before:
// reading gives the live binding; writing a module's state calls the setter its module exports
// (`settingsSnapshot = x` is setSettingsSnapshot(x)); writing a function puts the replacement in every `deps`
// seam that holds it (the modules call those functions through it) and fails when none does, so a
// replacement never silently misses. A name the test's own scripts already define keeps their meaning.
function installCorvaneTestAccess(scope) {
  const seams = (modules, name) =>
    Object.values(modules).filter((ns) => ns.deps && Object.prototype.hasOwnProperty.call(ns.deps, name));
  scope.__corvaneTestAccess = {
    open(modules) {
      scope.__corvaneModules = modules;
      const replaced = new Map();
      for (const ns of Object.values(modules)) {
        for (const name of Object.keys(ns)) {
          const own = Object.getOwnPropertyDescriptor(scope, name);
          if (name === 'deps' || (own && !own.configurable)) continue;
          const setter = 'set' + name[0].toUpperCase() + name.slice(1);
          Object.defineProperty(scope, name, {
            configurable: true,
            get: () => (replaced.has(name) ? replaced.get(name) : ns[name]),
            set(value) {
              if (typeof ns[name] !== 'function' && typeof ns[setter] === 'function') return ns[setter](value);
              const holders = typeof ns[name] === 'function' ? seams(modules, name) : [];
              if (!holders.length) throw new TypeError('the page has no road to replace ' + name);
              for (const holder of holders) holder.deps[name] = value;
              replaced.set(name, value);
            },
          });
        }
      }
    },
  };
}
installCorvaneTestAccess(globalThis);
