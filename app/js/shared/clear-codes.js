// Clearing fault codes: the OBD codes by mode 04 and each scanned module's by its own clear,
// one after another, collecting every failure so the screen can report it.
import { clearModule, rxHex } from '../uds.js';

/** Reply id of the engine unit, which both mode 04 and its module clear reach. */
export const ENGINE_RX = '7E8';

// Reply ids of BMW's engine modules (DME/DDE and the second DME), whose own clear erases the
// engine's codes as mode 04 does.
const BMW_ENGINE_RX = ['612', '613'];

/**
 * Whether clearing the module with reply id `rx` (null: every unit) of a `make` scan clears the
 * engine's codes, and with them its warning light, monitors, test results and counters.
 */
export function clearsEngine(rx, make) {
  return rx === null || rx === ENGINE_RX || (make === 'bmw' && BMW_ENGINE_RX.includes(rx));
}

/**
 * The OBD units that hold stored or pending codes in the lists `dtcs`, each once; null when no
 * lists are known.
 */
export function codeHolders(dtcs) {
  if (!dtcs) return null;
  const units = [...(dtcs.stored ?? []), ...(dtcs.pending ?? [])].map((c) => c.ecu);
  return [...new Set(units)];
}

/**
 * Clears the codes of the scanned module with reply id `rx`, or, with `rx` null, the OBD codes
 * of every unit and then every module that answered and has codes or whose codes couldn't be
 * read. Clearing the engine alone sends mode 04 to the engine only, so other units keep their
 * codes. `make` is the make the modules were scanned for; `dtcs` the OBD lists last read (null:
 * none), whose units with codes must each confirm mode 04, as must the engine when its module,
 * whose own clear mode 04 stands for, listed codes. Resolves with the failures in order (empty
 * when all cleared).
 */
export async function clearCodesOn(session, rx, modules, make, dtcs = null) {
  const failures = [];
  const attempt = async (work) => {
    try {
      await work();
    } catch (e) {
      failures.push(e);
    }
  };
  const all = rx === null;
  const list = modules ?? [];
  const targets = all
    ? list.filter((m) => m.present && (m.codes?.length || m.readFailed))
    : [list.find((m) => rxHex(m) === rx)];
  if (all) {
    let holders = codeHolders(dtcs);
    const engine = targets.find((m) => rxHex(m) === ENGINE_RX);
    if (holders && engine && !holders.includes(ENGINE_RX)) holders = [ENGINE_RX, ...holders];
    await attempt(() => session.clearDtcs(null, holders));
  } else if (rx === ENGINE_RX) await attempt(() => session.clearDtcs(ENGINE_RX));
  for (const module of targets) {
    if (!module || (all && rxHex(module) === ENGINE_RX)) continue;
    await attempt(() => clearModule(session, make, module));
  }
  return failures;
}
