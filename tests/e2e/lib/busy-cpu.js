// A slow machine for end-to-end tests and benchmarks: one CPU that busy programs keep spinning
// on, for the loader to share (startLoader's `cpu` option pins the loader and its web processes
// to it). Each busy program runs in a session of its own, as a program started elsewhere does, so
// the scheduler gives it a share of its own; each ends by itself once this process has ended, or
// after an hour.
//   busyCpu(programs = 1) -> { cpu, stop() }   starts them; stop() ends them (safe to call twice)
import { spawn } from 'node:child_process';
import os from 'node:os';

const SPIN = `const parent = process.ppid;
  const end = Date.now() + 3600000;
  for (let n = 1; ; n++) {
    if (n % 10000000 === 0 && (process.ppid !== parent || Date.now() > end)) process.exit(0);
  }`;

export function busyCpu(programs = 1) {
  const cpu = os.availableParallelism() - 1;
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
