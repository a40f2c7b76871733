// The live polling loop's schedule over one session, and how one cycle's readings are kept.
// Pure: it touches neither the document nor S, so node tests and the benchmark import it.
import { sleep } from '../core/helpers.js';

const HISTORY = 900;
// How long the car may give no value while the adapter answers before the loop gives up.
const SILENCE_MS = 3000;
const SILENT_CAR = "The car hasn't sent a reading for 3 seconds.";
// How long the loop lets the browser send a started request before it paints.
const SETTLE_MS = 1;

/** Stores one cycle's readings: the latest value of each PID and a history of 900 numbers. */
export function storeReadings(values, hist, now, readings) {
  for (const [pid, reading] of readings) {
    values.set(pid, reading);
    if (typeof reading.value !== 'number' || Number.isNaN(reading.value)) continue;
    let list = hist.get(pid);
    if (!list) hist.set(pid, (list = []));
    list.push([now, reading.value]);
    if (list.length > HISTORY) list.splice(0, list.length - HISTORY);
  }
}

/**
 * The polling loop's schedule over one session. `h` supplies: current() (the session is still
 * the page's), wanted(), store(now, pids, readings), rate(hz), paint(), pause() (the sleep after
 * a cycle, in ms) and firstVoltage() (read ATRV on the first cycle too); optionally now(),
 * mono(), sleep(ms) and settle(). The rate counts only the cycles that brought at least one
 * value, so a car that answers nothing shows none. Returns when nothing is wanted or the session
 * is no longer current; a failed read throws. So does a car that has given none of the wanted
 * values for 3 s while the adapter answers: the frozen values are not shown as live, and the
 * session sets the adapter up again before its next live read, in case it restarted unseen.
 *
 * A cycle's values are painted once the next cycle's request has left: the read is started, then
 * the loop gives the browser a moment (settle(), by default a 1 ms timer; the web view sends the
 * request only when the page lets it) and paints while the page waits for the adapter's reply,
 * instead of during the sleep or before the request, where the work would hold the request up.
 * When the loop ends because nothing more is wanted, the last values are painted before it
 * returns; after a connection change nothing more is painted.
 */
export async function pollLoop(session, h) {
  const now = h.now ?? Date.now;
  const mono = h.mono ?? (() => performance.now());
  const wait = h.sleep ?? sleep;
  const settle = h.settle ?? (() => sleep(SETTLE_MS));
  let n = 0;
  let t0 = mono();
  let lastValue = t0;
  let cycles = 0;
  let unpainted = false;
  const paintLast = () => {
    if (!unpainted) return;
    unpainted = false;
    h.paint();
  };
  while (h.current()) {
    const pids = h.wanted();
    if (!pids.length) {
      paintLast();
      return;
    }
    const reading = session.readPids(pids);
    if (unpainted) {
      reading.catch(() => {}); // a failure is taken below, once painted
      await settle();
      if (!h.current()) return;
      paintLast();
    }
    const readings = await reading;
    if (!h.current()) return;
    h.store(now(), pids, readings);
    cycles += 1;
    if (cycles % 25 === 0 || (cycles === 1 && h.firstVoltage())) {
      await session.readVoltage();
      if (!h.current()) return;
    }
    const t = mono();
    if (readings.size) {
      n += 1;
      lastValue = t;
    } else if (t - lastValue > SILENCE_MS) {
      session.setupDue = true;
      throw SILENT_CAR;
    }
    if (t - t0 > 1200) {
      h.rate((n * 1000) / (t - t0));
      n = 0;
      t0 = t;
    }
    unpainted = true;
    await wait(h.pause());
  }
}
