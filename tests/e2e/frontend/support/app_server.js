// Starts app_test_server (the program behind the page bridge without a window, over a simulated device whose
// stream serves a clip) and reads its launch line; closing its stdin ends it.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const readline = require('node:readline');

// The clip tool's output folder for a clip of `frames` frames of width × height at fps, a key frame every gop.
// options: profile ("baseline", "main" or "high"), repeat (the parameter sets again before each later key frame),
// level (the level the parameter sets name, such as "3.0"; else the encoder's, which follows fps).
function makeClip(dir, frames, width, height, fps, gop, options) {
  const tool = process.env.CORVANE_H264_CLIP_TOOL;
  if (!tool) throw new Error('CORVANE_H264_CLIP_TOOL is not set');
  fs.mkdirSync(dir, { recursive: true });
  const settings = options || {};
  const args = [dir, String(frames), String(width), String(height), String(fps), String(gop)];
  if (settings.profile || settings.repeat) args.push(settings.profile || 'baseline');
  if (settings.repeat) args.push('repeat');
  if (settings.level) args.push('level=' + settings.level);
  execFileSync(tool, args, { stdio: 'inherit' });
  return { dir, clip: path.join(dir, 'clip.bin'), frame: (index) => path.join(dir, `frame-${String(index).padStart(3, '0')}.png`) };
}

// options: clip (a clip.bin), pace ("burst" or "pts"), loop, after ("hold" or "close"), adbDevice, settings
// ({key: value}, stored after start-up), rules (fake adb rule objects, answering before the device), env
// (variables added to the server's environment, such as CORVANE_TEST_DIALOGS).
function startAppServer(options) {
  const settings = options || {};
  const program = process.env.CORVANE_APP_TEST_SERVER;
  if (!program) throw new Error('CORVANE_APP_TEST_SERVER is not set');
  const args = [];
  if (settings.clip) args.push('--clip', settings.clip);
  if (settings.pace) args.push('--pace', settings.pace);
  if (settings.loop) args.push('--loop', String(settings.loop));
  if (settings.after) args.push('--after', settings.after);
  if (settings.adbDevice !== undefined) args.push('--adb-device', settings.adbDevice);
  for (const [key, value] of Object.entries(settings.settings || {})) args.push('--setting', `${key}=${JSON.stringify(value)}`);
  for (const rule of settings.rules || []) args.push('--rule', JSON.stringify(rule));
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'], env: Object.assign({}, process.env, settings.env) });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  let launched = null;
  const ask = (question) =>
    new Promise((answer) => {
      waiting.push((reply) => answer(reply[question]));
      child.stdin.write(question + '\n');
    });
  return new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error('app_test_server exited with ' + code)));
    lines.on('line', (line) => {
      if (!launched) {
        launched = JSON.parse(line);
        resolve({
          pid: child.pid,
          port: launched.port,
          initScript: launched.init_script,
          origin: 'http://127.0.0.1:' + launched.port,
          scenario: launched.scenario,
          controlFile: launched.control,
          sentFile: launched.sent,
          // The simulated device's adb forwards, as the fake adb keeps them.
          forwards: () => ask('forwards'),
          // The arguments of the last start of the stream server, or null.
          serverCommand: () => ask('server_command'),
          // The argument lists of every adb call so far, in call order.
          adbCalls: () => ask('adb_calls'),
          // The server's `<scenario>.sent` lines, one object a packet.
          sent() {
            if (!fs.existsSync(launched.sent)) return [];
            return fs.readFileSync(launched.sent, 'utf8').split('\n').filter(Boolean).map((text) => JSON.parse(text));
          },
          // Whether a simulated stream server of this scenario still runs.
          serverRunning() {
            for (const entry of fs.readdirSync('/proc')) {
              if (!/^\d+$/.test(entry)) continue;
              let command;
              try {
                command = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
              } catch (error) {
                continue;
              }
              if (command.some((arg) => arg.endsWith('fake_stream_server')) && command.includes(launched.scenario)) return true;
            }
            return false;
          },
          close() {
            return new Promise((done) => {
              child.removeAllListeners('exit');
              child.once('exit', () => done());
              child.stdin.end();
            });
          },
        });
        return;
      }
      const answer = waiting.shift();
      if (answer) answer(JSON.parse(line));
    });
  });
}

// One stream of two clips, as a device that turned sends it: the first clip's codec header and packets, then the
// second's configuration and frames (its codec header left out), their times moved behind the first's last.
function joinClips(file, first, second) {
  const packets = (bytes) => {
    const out = [];
    for (let at = 12; at < bytes.length; ) {
      const size = bytes.readUInt32BE(at + 8);
      out.push(bytes.subarray(at, at + 12 + size));
      at += 12 + size;
    }
    return out;
  };
  const one = fs.readFileSync(first);
  const two = packets(fs.readFileSync(second));
  const ptsOf = (packet) => packet.readBigUInt64BE(0) & ((1n << 62n) - 1n);
  const end = packets(one).reduce((latest, packet) => (ptsOf(packet) > latest ? ptsOf(packet) : latest), 0n) + 33333n;
  const moved = two.map((packet) => {
    const copy = Buffer.from(packet);
    const flags = copy.readBigUInt64BE(0) & (3n << 62n);
    copy.writeBigUInt64BE(flags | (ptsOf(packet) + end), 0);
    return copy;
  });
  fs.writeFileSync(file, Buffer.concat([one, ...moved]));
  return file;
}

module.exports = { startAppServer, makeClip, joinClips };
