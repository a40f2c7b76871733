// Session overhead per adapter command (queue, log, parse, split, decode) against a transport that
// answers at once, and how many typical 6-PID multi-frame replies the parser handles per second.
import { Session, parseFrames } from '../../app/js/elm.js';
import { splitMulti, decodePid } from '../../app/js/obd.js';

const PIDS6 = [0x0c, 0x0d, 0x05, 0x04, 0x2f, 0x11];
// The engine answers six PIDs over three frames; the gearbox answers the speed in one frame.
const REPLY6 =
  [
    '7E8 10 0E 41 0C 1A F8 0D 3D',
    '7E9 03 41 0D 3C AA AA AA AA',
    '7E8 21 05 7B 04 33 2F 9E 11',
    '7E8 22 33 AA AA AA AA AA AA',
  ].join('\r') + '\r\r>';
const REPLY1 = '7E8 03 41 0D 3D AA AA AA AA\r\r>';

const instant = (reply) => ({ send: () => Promise.resolve(reply), close: async () => {} });

async function perCommand(label, reply, run, n) {
  const s = new Session(instant(reply));
  s.proto = '6';
  for (let i = 0; i < 2000; i++) await run(s);
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < n; i++) await run(s);
  const us = Number(process.hrtime.bigint() - t0) / 1000 / n;
  console.log(`${label}: ${us.toFixed(2)} µs per command (target < 200 µs)`);
  return us;
}

function perSecond(label, fn, n) {
  for (let i = 0; i < 5000; i++) fn();
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < n; i++) fn();
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  console.log(`${label}: ${Math.round(n / s).toLocaleString('en-GB')} per second`);
}

const n = Number(process.argv[2] ?? 50000);
await perCommand('readPids, 6 PIDs, multi-frame reply', REPLY6, (s) => s.readPids(PIDS6), n);
await perCommand('request, single frame', REPLY1, (s) => s.request('010D', 2500), n);
await perCommand('raw, queue and log only', REPLY1, (s) => s.raw('010D', 2500), n);
perSecond('6-PID multi-frame replies parsed', () => parseFrames(REPLY6, '6'), n * 4);
perSecond(
  '6-PID multi-frame replies parsed, split and decoded',
  () => {
    for (const m of parseFrames(REPLY6, '6').messages)
      for (const [pid, b] of splitMulti(m.data)) decodePid(pid, b);
  },
  n * 4,
);
