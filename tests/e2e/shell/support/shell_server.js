// Starts shell_test_server (the page bridge with the http road over the fixture pages and the test
// dispatcher) and reads its launch line; closing its stdin ends it.
'use strict';
const { spawn } = require('node:child_process');
const readline = require('node:readline');

// args: the server's own options, e.g. ['--assets', 'program'] for the program's front-end table.
function startShellServer(args) {
  const program = process.env.CORVANE_SHELL_TEST_SERVER;
  if (!program) throw new Error('CORVANE_SHELL_TEST_SERVER is not set');
  const child = spawn(program, args || [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error('shell_test_server exited with ' + code)));
    lines.once('line', (line) => {
      const launch = JSON.parse(line);
      resolve({
        port: launch.port,
        secret: launch.secret,
        initScript: launch.init_script,
        origin: 'http://127.0.0.1:' + launch.port,
        close() {
          return new Promise((done) => {
            child.removeAllListeners('exit');
            child.once('exit', () => done());
            child.stdin.end();
          });
        },
      });
    });
  });
}

module.exports = { startShellServer };
