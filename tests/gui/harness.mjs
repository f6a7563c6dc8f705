// Shared pieces of the browser tests: the program in its loopback browser mode, Chromium
// through playwright-core, the panel page opened and ready, and small waiting helpers.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {after, before} from 'node:test';
import {chromium} from 'playwright-core';

const URL_LINE = /panneau de contrôle sur (http:\/\/127\.0\.0\.1:(\d+)\/t\/([0-9a-f]{64})\/)/;

export const ARTIFACTS_DIR = process.env.QUORIX_ARTIFACTS_DIR ||
    fs.mkdtempSync(path.join(os.tmpdir(), 'quorix-gui-artifacts-'));
fs.mkdirSync(ARTIFACTS_DIR, {recursive: true});

function programPath() {
  const p = process.env.QUORIX_PROGRAM;
  if (!p) throw new Error('QUORIX_PROGRAM must name the quorix executable');
  return p;
}

// The Windows program runs under Wine (QUORIX_EMULATOR=wine), which shows this side's files
// under the drive Z:; every path handed to the program is given in that form.
const EMULATOR = process.env.QUORIX_EMULATOR || '';

export function programSidePath(file) {
  return EMULATOR ? 'Z:' + path.resolve(file).replaceAll('/', '\\') : file;
}

// The environment the program gets on the data folder `dir`, with `extraEnv` added (undefined
// values take a variable away).
function programEnv(dir, extraEnv) {
  const home = path.join(dir, 'home');
  fs.mkdirSync(home, {recursive: true});
  const env = {
    ...process.env,
    QUORIX_UI: 'browser',
    QUORIX_BASE_DIR: programSidePath(dir),
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    ...(extraEnv || {}),
  };
  for (const [name, value] of Object.entries(env)) {
    if (value === undefined) delete env[name];
  }
  return env;
}

function spawnProgram(executable, env) {
  const file = executable || programPath();
  const [command, args] = EMULATOR ? [EMULATOR, [file]] : [file, []];
  return spawn(command, args, {env, stdio: ['ignore', 'pipe', 'pipe']});
}

// Runs the program on the data folder `baseDir` to its end (a start that leaves at once):
// its exit code and standard output, line ends as the program wrote them.
export function runToEnd({baseDir, env: extraEnv, program: executable} = {}) {
  const proc = spawnProgram(executable, programEnv(baseDir, extraEnv));
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  return new Promise((resolve) => proc.on('exit', (code) => resolve({code, out})));
}

// Starts the program on a fresh data folder and waits for the line with its address. `env`
// adds to (or, with undefined values, takes from) the program's environment; `program` names
// another copy of the program than QUORIX_PROGRAM's.
export async function startProgram({baseDir, files, env: extraEnv, program: executable} = {}) {
  const dir = baseDir || fs.mkdtempSync(path.join(os.tmpdir(), 'quorix-gui-'));
  for (const [name, content] of Object.entries(files || {})) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), {recursive: true});
    fs.writeFileSync(path.join(dir, name), content);
  }
  const proc = spawnProgram(executable, programEnv(dir, extraEnv));
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr = (stderr + d).slice(-20000)));
  const exited =
      new Promise((resolve) => proc.on('exit', (code, signal) => resolve({code, signal})));
  const lines = readline.createInterface({input: proc.stdout});
  const found = await new Promise((resolve, reject) => {
    const timer = setTimeout(
        () => reject(new Error('no address line within 120 s; stderr:\n' + stderr)), 120000);
    lines.on('line', (line) => {
      const m = URL_LINE.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve({url: m[1], port: Number(m[2]), token: m[3]});
      }
    });
    exited.then(({code, signal}) => {
      clearTimeout(timer);
      reject(new Error(`program ended (code ${code}, signal ${
          signal}) before its address line; stderr:\n${stderr}`));
    });
  });
  let ended = false;
  exited.then(() => (ended = true));
  // What the program said last (a sanitizer's report, a crash) stays with the run's artifacts:
  // a program that ends mid-test is otherwise only seen as a page that stopped answering.
  // One that fails before it was asked to end is said so at once in the test's output.
  let stopping = false;
  proc.on('close', (code, signal) => {
    const failed = !stopping && (code !== 0 || signal !== null);
    if (!failed && !stderr) return;
    const file = path.join(ARTIFACTS_DIR, `program-${proc.pid}.stderr`);
    fs.writeFileSync(file, `exit code ${code}, signal ${signal}\n` + stderr);
    if (failed) {
      console.error(`# the program (pid ${proc.pid}) ended by itself (code ${code}, signal ${
          signal}); its stderr: ${file}`);
    }
  });
  return {
    ...found,
    origin: `http://127.0.0.1:${found.port}`,
    baseDir: dir,
    proc,
    exited,
    stderr: () => stderr,
    file: (name) => path.join(dir, name),
    readJson: (name) =>
        JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8').replace(/^\uFEFF/, '')),
    async stop() {
      stopping = true;
      if (!ended) {
        proc.kill('SIGTERM');
        const t = setTimeout(() => proc.kill('SIGKILL'), 3000);
        await exited;
        clearTimeout(t);
      }
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

// One plain HTTP request to the program's host, outside any browser: what a page of its own
// would never send. Resolves with the status, the headers and the body.
export function request(program, path, {method = 'GET', headers = {}, body} = {}) {
  return new Promise((resolve, reject) => {
    const length = body ? {'Content-Length': Buffer.byteLength(body)} : {};
    const req = http.request(
        {
          host: '127.0.0.1',
          port: program.port,
          path,
          method,
          headers: {Host: `127.0.0.1:${program.port}`, ...length, ...headers}
        },
        (res) => {
          let data = '';
          res.on('data', (d) => (data += d));
          res.on('end', () => resolve({status: res.statusCode, headers: res.headers, body: data}));
        });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

export async function launchBrowser() {
  const args = [];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch(
      {executablePath: process.env.QUORIX_CHROMIUM || '/usr/bin/chromium', headless: true, args});
}

// Records the page's bridge calls in page.sentCalls and lets page.answerCall answer them.
async function observeBridgeCalls(context, page) {
  await context.routeWebSocket(/\/api\/socket/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      let call = null;
      try {
        call = JSON.parse(message);
      } catch (e) {
        server.send(message);
        return;
      }
      page.sentCalls.push(call.method);
      const value = page.answerCall(call);
      if (value === undefined)
        server.send(message);
      else
        ws.send(JSON.stringify({id: call.id, ok: true, value}));
    });
  });
  await page.route('**/api/call', (route) => {
    const call = route.request().postDataJSON();
    page.sentCalls.push(call.method);
    const value = page.answerCall(call);
    if (value === undefined) return route.continue();
    return route.fulfill(
        {contentType: 'application/json', body: JSON.stringify({ok: true, value})});
  });
}

// Opens a page of the program and collects what its scripts complain about.
// observeCalls false leaves the page's traffic untouched (the benchmark measures the real path).
export async function openPage(
    browser, program, {viewport, page: which, observeCalls = true} = {}) {
  const context = await browser.newContext(
      {viewport: viewport || {width: 1280, height: 800}, acceptDownloads: true});
  // Waits for what must come, with room for a sanitizer build on a loaded machine.
  context.setDefaultTimeout(60000);
  const page = await context.newPage();
  // Every bridge call the page makes, by method name, whichever way it travels (the socket or
  // POST /api/call); a test may answer one itself through page.answerCall(call), which gives
  // the value, or undefined to let the program answer.
  page.sentCalls = [];
  page.answerCall = () => undefined;
  if (observeCalls) await observeBridgeCalls(context, page);
  const problems = [];
  page.on('pageerror', (e) => problems.push('pageerror: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push('console: ' + m.text());
  });
  const url = which ? `${program.url}${which}` : program.url;
  await page.goto(url);
  page.problems = problems;
  return page;
}

// The panel once its state is drawn and the loading overlay is gone. The deadlines are only
// there so that a broken build ends: several sanitized programs start side by side here.
export async function openPanel(browser, program, options) {
  const page = await openPage(browser, program, options);
  await page.waitForFunction(
      () => document.body.classList.contains('ready'), null, {timeout: 120000});
  await page.waitForSelector('#splash', {state: 'hidden', timeout: 120000});
  return page;
}

// Starts the program (with startProgram's `options`) and opens its panel before a file's tests,
// ends both after them; gives the three to `ready` (program, browser, page).
export function withPanel(ready, options) {
  let program;
  let browser;
  before(async () => {
    program = await startProgram(options);
    browser = await launchBrowser();
    ready({program, browser, page: await openPanel(browser, program)});
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
  });
}

// Polls until fn returns a truthy value (or stops throwing); gives that value. The limit only
// keeps a broken build from hanging: the program under a sanitizer on a loaded machine may take
// seconds for what it does at once elsewhere.
export async function eventually(fn, {timeout = 60000, interval = 50, what = 'condition'} = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end)
      throw new Error(`timed out waiting for ${what}` + (last ? ': ' + last.message : ''));
    await new Promise((r) => setTimeout(r, interval));
  }
}

// What `promise` gives, or `late` when it has not settled within `timeoutMs`. The timer is
// cleared either way: a pending one would keep the file's process open until it fires.
export async function settleWithin(promise, timeoutMs, late) {
  let timer;
  const limit = new Promise((resolve) => (timer = setTimeout(() => resolve(late), timeoutMs)));
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// Records every toast the page shows from now on, as {kind, text}: a toast hides itself after
// a few seconds, so a test that looked for it on the page a little late on a busy machine would
// find it gone. Gives a function that resolves with the toasts seen so far (a reload forgets).
export async function recordToasts(page) {
  await page.evaluate(() => {
    if (window.toastsSeen) return;
    window.toastsSeen = [];
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (!node.classList || !node.classList.contains('toast')) continue;
          const kind = [...node.classList].find((c) => c.startsWith('toast-'));
          window.toastsSeen.push({kind: kind ? kind.slice('toast-'.length) : '', text: node.textContent});
        }
      }
    }).observe(document.querySelector('#toasts'), {childList: true});
  });
  return () => page.evaluate(() => window.toastsSeen);
}

// Goes to a section of the panel through its navigation.
export async function showSection(page, name) {
  const narrow = (page.viewportSize() || {width: 1280}).width < 1280;
  if (name === 'journal' && !narrow) return;
  await page.click(`.nav-item[data-target="${name}"]`);
  if (name !== 'journal') await page.waitForSelector(`#section-${name}`, {state: 'visible'});
}

export async function screenshot(page, name) {
  const size = page.viewportSize();
  await page.emulateMedia({reducedMotion: 'reduce'});  // no half-faded dialog in the picture
  await page.screenshot(
      {path: path.join(ARTIFACTS_DIR, `${name}-${size.width}x${size.height}.png`)});
}

// Texts of the activity log, in order.
export function logTexts(page) {
  return page.$$eval('#log-list .log-text', (n) => n.map((x) => x.textContent));
}
