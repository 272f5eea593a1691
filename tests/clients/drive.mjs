// SPDX-License-Identifier: MIT
// Drives fourth as an interactive Node.js parent would, through
// child_process stdio (which libuv makes UNIX socket pairs): sends one case,
// waits for its whole report, then sends the next.
//
// Usage: node drive.mjs FOURTH_BINARY
// Exits 0 if every report came within the time limit and the run ended with
// status 0 and nothing on standard error; prints what went wrong and exits 1
// otherwise.

import {spawn} from 'node:child_process';
import {readFileSync} from 'node:fs';

// Generous: a report that is not written before fourth waits for more input
// never comes at all, so the limit only turns a hang into a failure.
const TIMEOUT_MS = 10_000;

const {steps} =
    JSON.parse(readFileSync(new URL('steps.json', import.meta.url), 'utf8'));

const child = spawn(process.argv[2], [], {stdio: ['pipe', 'pipe', 'pipe']});
let out = '';
let err = '';
let outputEnded = false;
let wake = () => {};
child.stdout.setEncoding('utf8');
child.stdout.on('data', (text) => {
  out += text;
  wake();
});
child.stdout.on('end', () => {
  outputEnded = true;
  wake();
});
child.stderr.setEncoding('utf8');
child.stderr.on('data', (text) => {
  err += text;
});
const exited = new Promise((resolve) => {
  child.on('close', (code, signal) => resolve({code, signal}));
});
const failures = [];
child.on('error', (error) => {
  console.error(`drive.mjs: cannot run ${process.argv[2]}: ${error.message}`);
  process.exit(1);
});
// A write after fourth has gone; the report check names what went wrong.
child.stdin.on('error', (error) => failures.push(`writing: ${error.message}`));

const countLines = (text) => text.split('\n').length - 1;

// Resolves once `done()` holds or the time limit passes.
function waitFor(done) {
  return new Promise((resolve) => {
    const timer = setTimeout(finish, TIMEOUT_MS);
    function finish() {
      clearTimeout(timer);
      wake = () => {};
      resolve();
    }
    wake = () => {
      if (done()) finish();
    };
    wake();
  });
}

for (const step of steps) {
  out = '';
  child.stdin.write(step.send);
  const lines = countLines(step.report);
  await waitFor(() => countLines(out) >= lines || outputEnded);
  if (out !== step.report) {
    failures.push(`after sending ${JSON.stringify(step.send)}: got ${
        JSON.stringify(out)}, want ${JSON.stringify(step.report)}`);
  }
}
// The end of output must come while standard input is still open.
out = '';
await waitFor(() => outputEnded);
if (!outputEnded || out !== '') {
  failures.push(
      `no end of output after the last report: ${JSON.stringify(out)}`);
}
child.stdin.end();
const {code, signal} = await exited;
if (code !== 0 || err !== '') {
  failures.push(`exit status ${code} (signal ${signal}), standard error ${
      JSON.stringify(err)}`);
}
for (const failure of failures) console.error(`drive.mjs: ${failure}`);
console.log(`drive.mjs: ${failures.length ? 'FAILED' : 'all reports on time'}`);
process.exit(failures.length ? 1 : 0);
