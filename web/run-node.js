#!/usr/bin/env node
// Runs the web module of the show under node, as the native velmor.exe runs headless: the machine
// reads the VELMOR_* settings and MIDAS from the environment, prints to the terminal, and with
// VELMOR_CAPTURE writes its frames into that host directory. Exits with the show's status.
//   node run-node.js [velmor-embedded.js]
'use strict';
const path = require('path');
const fs = require('fs');

const modulePath = path.resolve(process.argv[2] || path.join(__dirname, 'velmor-embedded.js'));
const createVelmor = require(modulePath);

// The module writes each environment string a character to a byte: the values go in as their
// UTF-8 bytes, as the native programs read them.
const env = {};
for (const [name, value] of Object.entries(process.env)) {
  if (name.startsWith('VELMOR_') || name === 'MIDAS') env[name] = Buffer.from(value, 'utf8').toString('latin1');
}
env.VELMOR_VIDEO = env.VELMOR_VIDEO || 'headless';
const captureDir = process.env.VELMOR_CAPTURE;
if (captureDir) env.VELMOR_CAPTURE = '/capture';

const host = {
  // node has no display and no audio: the page's other calls are not there
  sleep(ms) {
    return new Promise((resolve) => (ms > 0 ? setTimeout(resolve, ms) : setImmediate(resolve)));
  },
  exit(status) {
    process.exitCode = status;
    // the module has returned to the event loop; nothing of it runs after this
    setImmediate(() => process.exit(status));
  },
};

createVelmor({
  velmorHost: host,
  print: (line) => process.stdout.write(line + '\n'),
  printErr: (line) => process.stderr.write(line + '\n'),
  preRun: [(m) => {
    Object.assign(m.ENV, env);
    if (captureDir) {
      if (!fs.existsSync(captureDir) || !fs.statSync(captureDir).isDirectory()) {
        process.stderr.write(`velmor: VELMOR_CAPTURE: ${captureDir} is not a directory\n`);
        process.exit(2);
      }
      m.FS.mkdir('/capture');
      m.FS.mount(m.FS.filesystems.NODEFS, { root: path.resolve(captureDir) }, '/capture');
    }
  }],
  // exit() before the launcher returns: a bad setting ends the machine with status 2. (The
  // module also passes here with 0 when main first waits; the show's own end comes to exit.)
  quit: (status) => { if (status !== 0) host.exit(status); },
  onAbort: (what) => {
    process.stderr.write(`velmor: the module stopped: ${what}\n`);
    process.exit(70);
  },
});
