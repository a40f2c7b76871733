// Harness for end-to-end tests of the real loader under Xvfb, driven by WebKitWebDriver.
//
// API (every function is async unless noted):
//   startLoader(options) -> Loader
//       Starts the loader with temporary HOME and XDG_* folders (GDK_BACKEND=x11) and, unless
//       options.driver is false, attaches WebKitWebDriver to its window "main" (this needs a
//       loader built with VEXMORA_AUTOMATION=ON). Waits for the start line.
//       options: env (extra variables; a value of undefined removes one), driver (default true),
//       home (reuse a folder made by makeHome), keepHome (leave the folder on stop),
//       startTimeoutMs (default 20000), sessionBus (default true unless env names
//       DBUS_SESSION_BUS_ADDRESS: the loader runs under dbus-run-session with a D-Bus session
//       bus of its own, as on a desktop; with no address at all GLib would start a bus for the
//       X display that outlives the test and leaves its folders to the first test's HOME),
//       secrets (on that bus: 'keyring' starts gnome-keyring unlocked with a test password, as
//       the Secret Service; 'none' makes a bus on which no Secret Service can start; unset: the
//       desktop's usual bus, where one starts on demand), cpu (a CPU number: the loader and
//       every process it starts run on that CPU alone, through taskset), terminal (true, or
//       { line, log }: an interactive bash on a terminal of its own, started in HOME, the session
//       bus outside it as a desktop's is, into which `line` is typed, "{loader}" standing for the
//       loader's path (default: "{loader}", the loader as the foreground job); what the terminal
//       shows is the stderr text, followed by what the loader writes into the file `log` (a path
//       in HOME) when the line sends its standard error there).
//   runLoader(options) -> { code, signal, stderr }
//       Starts the loader without a driver and waits for it to end (start-up failures).
//       options: env, home, sessionBus, secrets, timeoutMs (default 20000; the process is killed
//       after it).
//   makeHome() -> { root, env, dataDir, remove() }  (synchronous)
//       A temporary HOME with XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR
//       inside it; dataDir is the loader's per-user folder (XDG_DATA_HOME/<app id>).
//   loaderPath(), appId()  (synchronous)  the binary under test and its application identifier.
//   parentPid(pid)  (synchronous)  the parent of a process (0 once it has ended).
//
//   Loader:
//     pid, home, dataDir           the loader's process id (not the bus runner's, nor the relay's
//                                  the loader starts behind in a terminal) and folders
//     stderr()                     everything the loader wrote to standard error so far
//     waitForStderr(pattern, ms)   resolves with the first match (string or RegExp) or throws
//     exited                       promise of { code, signal } (in a terminal: the terminal's,
//                                  which ends with its job's status once every process has ended)
//     execute(script, ...args)     runs a function body in the page (WebDriver execute/sync)
//     executeAsync(script, ...args) the same with a completion callback as the last argument
//     invoke(cmd, args)            window.__VEXMORA__.invoke in the page:
//                                  { ok: true, value } or { ok: false, error }
//     waitFor(script, ms)          polls execute(script) until it returns a truthy value
//     url()                        the page's address
//     navigate(url)                loads `url` in the window (WebDriver navigation)
//     switchToFrame(element|null)  WebDriver frame switch (element from execute)
//     windowRect(rect?)            the window's { x, y, width, height }; with `rect`, asks for it first
//     screenshot(file)             PNG of the page
//     webProcesses()               pids of the loader's WebKit helper processes (synchronous)
//     memoryKiB()                  summed Pss of the loader and its helpers (synchronous)
//     closeWindow()                closes "main" through WebDriver; resolves with { code, signal }
//     typeInTerminal(text)         types `text` into the terminal ('\x03' is Ctrl-C); needs terminal
//     closeTerminal()              closes the terminal (a hang-up); needs terminal
//     closeAsUser()                asks "main" to close as a user does with its title bar's close
//                                  button (the window manager's WM_DELETE_WINDOW message, sent by
//                                  the close-window helper of the test build); resolves once
//                                  the message is sent (await `exited` for the loader's end)
//     stop()                       ends the driver and the loader (SIGTERM, then SIGKILL) and
//                                  removes the temporary folders; safe to call twice
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
const DRIVER = '/usr/bin/WebKitWebDriver';
const DEFAULT_APP_ID = 'uk.co.tarrowind.diagnostics';

export function loaderPath() {
  if (process.env.VEXMORA_LOADER) return process.env.VEXMORA_LOADER;
  return path.join(ROOT, 'build-test', 'src', 'loader', 'vexmora');
}

// The application identifier of the build under test, read from its CMake cache.
export function appId() {
  if (process.env.VEXMORA_APP_ID) return process.env.VEXMORA_APP_ID;
  const cache = path.resolve(path.dirname(loaderPath()), '..', '..', 'CMakeCache.txt');
  try {
    const m = fs.readFileSync(cache, 'utf8').match(/^VEXMORA_APP_ID:STRING=(.*)$/m);
    if (m) return m[1];
  } catch {
    // no cache beside the binary: the default identifier
  }
  return DEFAULT_APP_ID;
}

// The helper that closes a window as a user does, built with the C++ tests beside the loader.
function closeWindowHelper() {
  const build = process.env.VEXMORA_BUILD_DIR || path.resolve(path.dirname(loaderPath()), '..', '..');
  return path.join(build, 'tests', 'cpp', 'close-window', 'close-window');
}

export function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmora-e2e-'));
  const dirs = {
    HOME: root,
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return {
    root,
    env: dirs,
    dataDir: path.join(dirs.XDG_DATA_HOME, appId()),
    remove() {
      // a test may have made folders read-only; give write access back first
      try {
        fs.chmodSync(dirs.XDG_DATA_HOME, 0o700);
      } catch {
        // already gone
      }
      // a WebKit helper that is still ending may write into its cache meanwhile; a folder left
      // behind in the temporary directory is harmless, a failed clean-up hook is not
      try {
        fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (e) {
        console.error(`could not remove ${root}: ${e.message}`);
      }
    },
  };
}

// A home as makeHome makes it, with a Downloads folder named in its user-dirs file.
export function homeWithDownloads() {
  const home = makeHome();
  fs.mkdirSync(path.join(home.root, 'Downloads'));
  fs.writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
    'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
  );
  return home;
}

const BUS_WITHOUT_SERVICES = path.join(ROOT, 'tests', 'fixtures', 'dbus', 'session-without-services.conf');
const TERMINAL = path.join(ROOT, 'tests', 'fixtures', 'terminal', 'terminal.py');
const KEYRING_PASSWORD = 'vexmora-test-keyring';

// The loader, under a session bus of its own unless sessionBus is false; in a terminal of its own
// with `terminal` (not with the keyring's secrets).
function spawnLoader(
  home,
  extra = {},
  sessionBus = !('DBUS_SESSION_BUS_ADDRESS' in extra),
  secrets = undefined,
  cpu = undefined,
  terminal = false,
) {
  const loader = terminal ? ['python3', TERMINAL, terminalLine(terminal)] : [loaderPath()];
  let [file, args] = ['dbus-run-session', ['--', ...loader]];
  if (sessionBus === false) {
    [file, args] = [loader[0], loader.slice(1)];
  } else if (secrets === 'none') {
    args = [`--config-file=${BUS_WITHOUT_SERVICES}`, '--', ...loader];
  } else if (secrets === 'keyring') {
    const unlockThenRun =
      'printf %s "$1" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0"';
    args = ['--', 'sh', '-c', unlockThenRun, loaderPath(), KEYRING_PASSWORD];
  }
  if (cpu !== undefined) [file, args] = ['taskset', ['-c', String(cpu), file, ...args]];
  const stdio = [terminal ? 'pipe' : 'ignore', 'ignore', 'pipe'];
  return spawn(file, args, { env: buildEnv(home, extra), stdio, cwd: terminal ? home.root : undefined });
}

// The command line typed into the terminal: its "{loader}" is the loader's path, quoted.
function terminalLine(terminal) {
  const line = terminal === true ? '{loader}' : (terminal.line ?? '{loader}');
  return line.replaceAll('{loader}', `'${loaderPath().replaceAll("'", "'\\''")}'`);
}

// The loader process itself: the runner's child named after the binary, or the runner; in a
// terminal, the one that the relay, named alike, started.
function loaderPid(child) {
  const name = path.basename(loaderPath()).slice(0, 15);
  const named = descendants(child.pid).filter((pid) => commandName(pid) === name);
  return named.find((pid) => named.includes(parentPid(pid))) || named[0] || child.pid;
}

function buildEnv(home, extra = {}) {
  const env = { ...process.env, ...home.env, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
  for (const [key, value] of Object.entries(extra)) {
    if (value === undefined) delete env[key];
    else env[key] = value;
  }
  return env;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The child's standard error, and with `logFile` what is written into that file, as one text.
function watchStderr(child, logFile = null) {
  let text = '';
  const waiters = new Set();
  const add = (chunk) => {
    text += chunk;
    if (process.env.VEXMORA_E2E_VERBOSE) process.stderr.write(chunk);
    for (const w of waiters) w();
  };
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', add);
  let logged = 0;
  const readLog = () => {
    try {
      const data = fs.readFileSync(logFile);
      if (data.length > logged) add(data.subarray(logged).toString('utf8'));
      logged = Math.max(logged, data.length);
    } catch {
      // not made yet
    }
  };
  const logTimer = logFile ? setInterval(readLog, 100) : null;
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      if (logTimer) {
        clearInterval(logTimer);
        readLog();
      }
      resolve({ code, signal });
      for (const w of waiters) w();
    });
  });
  let done = false;
  exited.then(() => {
    done = true;
  });
  const waitFor = (pattern, ms = 15000) =>
    new Promise((resolve, reject) => {
      const find = () =>
        typeof pattern === 'string' ? (text.includes(pattern) ? pattern : null) : text.match(pattern);
      const check = () => {
        const found = find();
        if (found) {
          finish();
          resolve(found);
        } else if (done) {
          finish();
          reject(new Error(`loader ended before ${pattern} appeared; stderr:\n${text}`));
        }
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`timed out waiting for ${pattern}; stderr:\n${text}`));
      }, ms);
      function finish() {
        clearTimeout(timer);
        waiters.delete(check);
      }
      waiters.add(check);
      check();
    });
  return { text: () => text, waitFor, exited };
}

export function parentPid(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return 0; // ended meanwhile
  }
}

// Processes whose parent chain leads to `root` (the sandboxed WebKit helpers among them).
function descendants(root) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const ppid = parentPid(name);
    if (ppid) parents.set(Number(name), ppid);
  }
  const out = [];
  for (const pid of parents.keys()) {
    for (let p = parents.get(pid), hops = 0; p && hops < 64; p = parents.get(p), hops++) {
      if (p === root) {
        out.push(pid);
        break;
      }
    }
  }
  return out;
}

function commandName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// Proportional set size in KiB (memory shared between processes is split between them).
export function pssKiB(pid) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

export { descendants };

const signal = (pid, name) => {
  try {
    process.kill(pid, name);
  } catch {
    // ended meanwhile
  }
};

// Whether a process still exists.
export const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// Waits for the WebKit helpers to follow their loader out (they notice its end by themselves).
async function endAll(pids) {
  const end = Date.now() + 3000;
  while (pids.some(alive) && Date.now() < end) await sleep(50);
  for (const pid of pids.filter(alive)) signal(pid, 'SIGKILL');
}

class WebDriverSession {
  constructor(port, id) {
    this.base = `http://127.0.0.1:${port}/session/${id}`;
  }

  async send(method, suffix, body) {
    const response = await fetch(this.base + suffix, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const reply = await response.json();
    if (!response.ok) {
      const v = reply.value || {};
      throw new Error(`WebDriver ${method} ${suffix}: ${v.error || response.status}: ${v.message || ''}`);
    }
    return reply.value;
  }
}

const asBody = (script) =>
  typeof script === 'function' ? `return (${script}).apply(null, arguments);` : script;

export async function startLoader(options = {}) {
  const home = options.home || makeHome();
  const useDriver = options.driver !== false;
  const extra = { ...(options.env || {}) };
  let inspectorPort;
  if (useDriver) {
    inspectorPort = await freePort();
    extra.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${inspectorPort}`;
  }
  const child = spawnLoader(home, extra, options.sessionBus, options.secrets, options.cpu, options.terminal);
  const logFile = options.terminal?.log ? path.join(home.root, options.terminal.log) : null;
  const log = watchStderr(child, logFile);
  let driver = null;
  let session = null;

  const loader = {
    pid: child.pid,
    home,
    dataDir: home.dataDir,
    stderr: log.text,
    waitForStderr: log.waitFor,
    exited: log.exited,

    async execute(script, ...args) {
      return session.send('POST', '/execute/sync', { script: asBody(script), args });
    },
    async executeAsync(script, ...args) {
      return session.send('POST', '/execute/async', { script: asBody(script), args });
    },
    async invoke(cmd, args) {
      return loader.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__VEXMORA__.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error }));`,
        cmd,
        args === undefined ? {} : args,
      );
    },
    async waitFor(script, ms = 15000) {
      const end = Date.now() + ms;
      for (;;) {
        let value;
        try {
          value = await loader.execute(script);
        } catch (e) {
          if (Date.now() > end) throw e;
        }
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${script}`);
        await sleep(100);
      }
    },
    async url() {
      return session.send('GET', '/url');
    },
    async navigate(url) {
      return session.send('POST', '/url', { url });
    },
    async windowRect(rect) {
      return rect ? session.send('POST', '/window/rect', rect) : session.send('GET', '/window/rect');
    },
    async switchToFrame(element) {
      return session.send('POST', '/frame', { id: element });
    },
    async screenshot(file) {
      // Without GPU compositing the web view takes a screenshot only at its next paint, and a
      // page at rest never paints: one faint pixel in a corner repaints until the shot is taken.
      await loader.execute(() => {
        const dot = document.createElement('div');
        dot.id = '__vexmora_screenshot_repaint';
        Object.assign(dot.style, {
          position: 'fixed',
          right: '0',
          bottom: '0',
          width: '1px',
          height: '1px',
          opacity: '0.01',
          pointerEvents: 'none',
          zIndex: '2147483647',
        });
        document.documentElement.append(dot);
        const tick = (n) => {
          if (!dot.isConnected) return;
          dot.style.background = n % 2 ? '#000' : '#fff';
          requestAnimationFrame(() => tick(n + 1));
        };
        tick(0);
      });
      let data;
      try {
        data = await session.send('GET', '/screenshot');
      } finally {
        await loader.execute(() => document.getElementById('__vexmora_screenshot_repaint')?.remove());
      }
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, Buffer.from(data, 'base64'));
    },
    webProcesses() {
      return descendants(loader.pid).filter((pid) => commandName(pid).startsWith('WebKit'));
    },
    memoryKiB() {
      return [loader.pid, ...descendants(loader.pid)].reduce((sum, pid) => sum + pssKiB(pid), 0);
    },
    async closeWindow() {
      await session.send('DELETE', '/window').catch(() => {});
      return log.exited;
    },
    typeInTerminal(text) {
      child.stdin.write(text);
    },
    closeTerminal() {
      child.stdin.end();
    },
    async closeAsUser() {
      const run = spawnSync(closeWindowHelper(), [String(loader.pid)], {
        env: buildEnv(home),
        encoding: 'utf8',
      });
      if (run.status !== 0)
        throw new Error(`close-window ${loader.pid} ended with ${run.status}: ${run.stderr}`);
    },
    async stop() {
      if (driver && driver.exitCode === null && driver.signalCode === null) driver.kill('SIGTERM');
      const helpers = descendants(child.pid);
      if (child.exitCode === null && child.signalCode === null) {
        signal(loaderPid(child), 'SIGTERM');
        const ended = await Promise.race([log.exited, sleep(3000).then(() => null)]);
        if (!ended) {
          for (const pid of [...helpers, child.pid].filter(alive)) signal(pid, 'SIGKILL');
          await log.exited;
        }
      }
      await endAll(helpers);
      if (!options.keepHome && !options.home) home.remove();
    },
  };

  try {
    await log.waitFor(/^\[loader\] .*$/m, options.startTimeoutMs || 20000);
    loader.pid = loaderPid(child);
    if (useDriver) {
      const driverPort = await freePort();
      driver = spawn(DRIVER, [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
        stdio: ['ignore', 'ignore', process.env.VEXMORA_E2E_VERBOSE ? 'inherit' : 'ignore'],
      });
      const id = await newSession(driverPort, inspectorPort, options.startTimeoutMs || 20000);
      session = new WebDriverSession(driverPort, id);
    }
  } catch (e) {
    await loader.stop();
    throw e;
  }
  return loader;
}

async function newSession(driverPort, inspectorPort, ms) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      const response = await fetch(`http://127.0.0.1:${driverPort}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json; charset=utf-8' },
        body: JSON.stringify({
          capabilities: {
            alwaysMatch: {
              'webkitgtk:browserOptions': { targetAddress: '127.0.0.1', targetPort: inspectorPort },
            },
          },
        }),
      });
      const reply = await response.json();
      if (reply.value && reply.value.sessionId) return reply.value.sessionId;
      last = new Error(JSON.stringify(reply));
    } catch (e) {
      last = e; // the driver is not listening yet
    }
    await sleep(100);
  }
  throw new Error(`no WebDriver session: ${last && last.message}`);
}

export async function runLoader(options = {}) {
  const home = options.home || makeHome();
  const child = spawnLoader(home, options.env, options.sessionBus, options.secrets);
  const log = watchStderr(child);
  const timer = setTimeout(() => {
    for (const pid of [...descendants(child.pid), child.pid].filter(alive)) signal(pid, 'SIGKILL');
  }, options.timeoutMs || 20000);
  const exit = await log.exited;
  clearTimeout(timer);
  if (!options.home) home.remove();
  return { code: exit.code, signal: exit.signal, stderr: log.text() };
}
