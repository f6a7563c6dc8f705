// What a listening test of the whole program needs around it: a private PulseAudio server whose
// null sink's monitor is the microphone (what is played into it is what the program hears), a
// private X server that takes the program's key presses, a watcher of the keys that arrive there,
// French speech rendered for the tests' speech model, and that model.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {fileURLToPath} from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// The tests' speech model (made by scripts/make-test-model.sh, a ctest fixture), or null.
export function testModelDir() {
  const dir = process.env.QUORIX_TEST_MODEL_DIR || path.join(ROOT, 'build', 'test-model');
  return fs.existsSync(path.join(dir, 'am', 'final.mdl')) ? dir : null;
}

function missingTool(tools) {
  for (const tool of tools) {
    if (spawnSync('sh', ['-c', 'command -v ' + tool]).status !== 0) return 'outil absent : ' + tool;
  }
  return null;
}

// Why a private sound server with speech cannot be had here, or null.
export function missingForSound() {
  return missingTool(['pulseaudio', 'pactl', 'paplay', 'espeak-ng', 'sox']);
}

// Why the listening tests cannot run here, or null when they can.
export function missingForListening() {
  if (!testModelDir()) return 'modèle vocal de test absent (scripts/make-test-model.sh)';
  return missingForSound() || missingTool(['Xvfb', 'xev']);
}

function waitFor(check, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const tick = () => {
      if (check()) return resolve();
      if (Date.now() > end) return reject(new Error('timed out waiting for ' + what));
      setTimeout(tick, 50);
    };
    tick();
  });
}

function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const t = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(t);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// The private sound server. `env` is what the program (and the players) need to reach it.
// `sink`: the null sink's name. Wine keeps the microphones it has seen in its prefix's registry
// by their name, so a test under Wine names its sink apart from the other servers of the prefix.
export async function startSound({sink = 'quorix_sink'} = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorix-gui-pulse-'));
  const home = path.join(dir, 'home');
  const runtime = path.join(dir, 'run');
  fs.mkdirSync(home);
  fs.mkdirSync(runtime, {mode: 0o700});
  const socket = path.join(dir, 'native');
  // Without rewinds a new sound starts after what the null sink has mixed already, so the
  // monitor carries every sample once, in order (with them, the start of a sound is lost).
  fs.writeFileSync(path.join(dir, 'server.pa'),
                   `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1\n` +
                       `load-module module-null-sink sink_name=${sink} rate=16000 channels=1 ` +
                       'format=s16le norewinds=1\n' +
                       `set-default-sink ${sink}\nset-default-source ${sink}.monitor\n`);
  fs.writeFileSync(path.join(dir, 'client.conf'), 'autospawn = no\n');
  fs.writeFileSync(path.join(dir, 'asound.conf'),
                   'pcm.!default { type pulse }\nctl.!default { type pulse }\n' +
                       'pcm.pulse { type pulse }\nctl.pulse { type pulse }\n');
  const env = {
    ALSA_CONFIG_PATH: path.join(dir, 'asound.conf'),
    XDG_RUNTIME_DIR: runtime,
    PULSE_SERVER: 'unix:' + socket,
    PULSE_CLIENTCONFIG: path.join(dir, 'client.conf'),
    JACK_NO_START_SERVER: '1',
  };
  const childEnv = {...process.env, ...env, HOME: home};
  const log = fs.openSync(path.join(dir, 'pulseaudio.log'), 'w');
  const server = spawn('pulseaudio',
                       ['-n', '-F', path.join(dir, 'server.pa'), '--daemonize=no',
                        '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
                        '--log-target=stderr'],
                       {env: childEnv, stdio: ['ignore', log, log]});
  await waitFor(() => spawnSync('pactl', ['info'], {env: childEnv}).status === 0,
                'the PulseAudio server');
  return {
    env,
    // A 16 kHz mono WAV of French speech, in the voice the tests' model was made for.
    render(text, name) {
      const raw = path.join(dir, name + '-raw.wav');
      const wav = path.join(dir, name + '.wav');
      for (const [tool, args] of [
             ['espeak-ng', ['-v', 'fr+m8', '-s', '165', '-p', '42', '-w', raw, text]],
             ['sox', [raw, '-r', '16000', '-c', '1', '-b', '16', wav]],
           ]) {
        const r = spawnSync(tool, args, {env: childEnv});
        if (r.status !== 0) throw new Error(tool + ' failed: ' + r.stderr);
      }
      return wav;
    },
    // Plays a WAV into the sink, then a second of silence so that the utterance ends.
    async play(wav) {
      await new Promise((resolve, reject) => {
        const p = spawn('paplay', [wav], {env: childEnv, stdio: 'ignore'});
        p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error('paplay: ' + code))));
      });
    },
    async stop() {
      await stopChild(server);
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

// A private X server, and a watcher of the key events that reach its root window (where the
// program's XTest presses land, no window having the focus).
export async function startScreen() {
  let display = null;
  let server = null;
  for (let n = 140 + Math.floor(Math.random() * 300); n < 1000 && !display; n++) {
    if (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    server = spawn('Xvfb', [':' + n, '-nolisten', 'tcp', '-screen', '0', '1280x800x24'],
                   {stdio: 'ignore'});
    try {
      await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`) || server.exitCode !== null,
                    'Xvfb', 10000);
    } catch (_) {
      // tried below
    }
    if (server.exitCode === null && fs.existsSync(`/tmp/.X11-unix/X${n}`)) display = ':' + n;
    else await stopChild(server);
  }
  if (!display) throw new Error('no private X server could start');
  const keys = [];
  const watcher = spawn('xev', ['-root', '-event', 'keyboard'], {
    env: {...process.env, DISPLAY: display},
    stdio: ['ignore', 'pipe', 'ignore']
  });
  let event = null;
  readline.createInterface({input: watcher.stdout}).on('line', (line) => {
    const head = /^(KeyPress|KeyRelease) event/.exec(line);
    if (head) event = head[1] === 'KeyPress' ? 'down' : 'up';
    const key = /keycode \d+ \(keysym 0x[0-9a-f]+, ([^)]+)\)/.exec(line);
    if (key && event) {
      keys.push(event + ' ' + key[1]);
      event = null;
    }
  });
  return {
    display,
    keys,  // "down v", "up v", in order
    async stop() {
      await stopChild(watcher);
      await stopChild(server);
    },
  };
}
