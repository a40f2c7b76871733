// A slow machine for end-to-end tests and benchmarks: one CPU that busy programs keep spinning
// on, for the loader to share (startLoader's `cpu` option pins the loader and its web processes
// to it). Each busy program runs in a session of its own, as a program started elsewhere does, so
// the scheduler gives it a share of its own; each ends by itself once this process has ended, or
// after an hour.
//   busyCpu(programs = 1) -> { cpu, stop() }   starts them; stop() ends them (safe to call twice)
//   sharedCpu() -> cpu                         the CPU they spin on, to pin a loader to before
//                                              they start
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';

const SPIN = `const parent = process.ppid;
  const end = Date.now() + 3600000;
  for (let n = 1; ; n++) {
    if (n % 10000000 === 0 && (process.ppid !== parent || Date.now() > end)) process.exit(0);
  }`;

// The highest CPU this process may run on ("Cpus_allowed_list: 0-3,8-11"), which under a
// container's CPU set need not be the count of CPUs less one.
function lastAllowedCpu() {
  const list = /^Cpus_allowed_list:\s*(\S+)/m.exec(readFileSync('/proc/self/status', 'utf8'))[1];
  return Math.max(...list.split(',').map((range) => Number(range.split('-').at(-1))));
}

export function sharedCpu() {
  return lastAllowedCpu();
}

export function busyCpu(programs = 1) {
  const cpu = lastAllowedCpu();
  const spinners = Array.from({ length: programs }, () =>
    spawn('taskset', ['-c', String(cpu), process.execPath, '-e', SPIN], { stdio: 'ignore', detached: true }),
  );
  return {
    cpu,
    stop() {
      for (const s of spinners) if (s.exitCode === null && s.signalCode === null) s.kill('SIGKILL');
    },
  };
}
