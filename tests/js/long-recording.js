// Child process of recording.test.js, run with a capped heap: records ROWS rows of every live
// reading of the demo van (its 30-second drive cycle, read through the page's Session, repeated),
// builds the CSV in miles, °F and psi (the longest numbers) in slices, as the page does, and prints
// what the test checks as JSON.
//   node --max-old-space-size=N tests/js/long-recording.js ROWS
import { DemoCar } from '../../app/js/demo.js';
import { Session } from '../../app/js/elm.js';
import { storeReadings } from '../../app/js/shared/poll-loop.js';
import { Recording } from '../../app/js/shared/recording.js';
import { csvFileInSlices } from '../../app/js/shared/csv.js';

const ROWS = Number(process.argv[2]);
const STEP_MS = 300; // the demo van's cycle with every reading: six requests and a pause
const CYCLE = 30000 / STEP_MS; // rows in one drive cycle; the rows repeat with it

const clock = { now: Date.UTC(2024, 2, 5, 6, 0, 0) };
const car = new DemoCar(() => clock.now);
const session = new Session({
  send: (cmd) => Promise.resolve(car.respond(cmd)),
  close: () => Promise.resolve(),
});
await session.init();
const pids = session.livePids();

// One drive cycle of the page's stored values, each as the loop leaves them after a cycle.
const cycles = [];
for (let i = 0; i < CYCLE; i++) {
  clock.now += STEP_MS;
  const values = new Map();
  storeReadings(values, new Map(), clock.now, await session.readPids(pids));
  cycles.push(values);
}

const start = clock.now;
const rec = new Recording(start, pids);
for (let i = 0; i < ROWS; i++) rec.add(start + (i + 1) * STEP_MS, pids, cycles[i % CYCLE]);
const { name, text } = await csvFileInSlices(rec, { speed: 'mph', temp: 'F', pressure: 'psi' });

// Every row's cells (after its time and seconds) must be those of the same point of the cycle.
const lines = text.split('\n');
const cells = (line) => line.slice(line.indexOf(',', line.indexOf(',') + 1));
let unlike = 0;
for (let i = 1 + CYCLE; i < lines.length; i++) if (cells(lines[i]) !== cells(lines[i - CYCLE])) unlike += 1;

process.stdout.write(
  JSON.stringify({
    readings: pids.length,
    rows: rec.rows,
    lines: lines.length,
    name,
    head: lines[0],
    first: lines[1],
    last: lines.at(-1),
    unlike,
    csvBytes: Buffer.byteLength(text),
    argumentBytes: Buffer.byteLength(JSON.stringify({ name, contents: text })),
  }),
);
