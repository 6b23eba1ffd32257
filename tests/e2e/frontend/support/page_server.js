// Serves the front-end to the browser tests on 127.0.0.1 with the page's security policy: the files of
// static/, "/app.js" from the build (CORVANE_APP_JS), the tests' scripts under /fixtures/, nothing else (404).
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { appScriptPath } = require('./load_app.js');

const STATIC_DIR = path.join(__dirname, '../../../../static');
const FIXTURE_DIR = path.join(__dirname, '../fixtures');
const TYPES = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

function securityPolicy(origin) {
  return (
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
    "font-src 'self'; connect-src 'self' ipc: " +
    origin +
    "; object-src 'none'; base-uri 'self'; form-action 'none'"
  );
}

function resolve(urlPath) {
  if (urlPath === '/' || urlPath === '/index.html') return path.join(STATIC_DIR, 'index.html');
  if (urlPath === '/app.js') return appScriptPath();
  if (urlPath === '/styles.css' || urlPath === '/transport.js') return path.join(STATIC_DIR, urlPath.slice(1));
  // Small scripts and fragments of the tests themselves.
  if (/^\/fixtures\/[a-z0-9_-]+\.js$/.test(urlPath)) {
    const file = path.join(FIXTURE_DIR, urlPath.slice('/fixtures/'.length));
    return fs.existsSync(file) ? file : null;
  }
  return null;
}

function startPageServer() {
  return new Promise((ready) => {
    const server = http.createServer((request, response) => {
      const urlPath = new URL(request.url, 'http://127.0.0.1').pathname;
      const file = resolve(urlPath);
      if (!file) {
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('not found');
        return;
      }
      const headers = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' };
      if (file.endsWith('.html')) headers['Content-Security-Policy'] = securityPolicy(server.origin);
      response.writeHead(200, headers);
      response.end(fs.readFileSync(file));
    });
    server.listen(0, '127.0.0.1', () => {
      server.origin = 'http://127.0.0.1:' + server.address().port;
      ready(server);
    });
  });
}

module.exports = { startPageServer };
