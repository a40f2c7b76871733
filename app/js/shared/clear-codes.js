// Clearing fault codes: the OBD codes by mode 04 and each scanned module's by its own clear,
// one after another, collecting every failure so the screen can report it.
import { clearModule, rxHex } from '../uds.js';

/** Reply id of the engine unit, which both mode 04 and its module clear reach. */
export const ENGINE_RX = '7E8';

/** The OBD units that hold stored or pending codes in the lists `dtcs` (or null), each once. */
export function codeHolders(dtcs) {
  const units = [...(dtcs?.stored ?? []), ...(dtcs?.pending ?? [])].map((c) => c.ecu);
  return [...new Set(units)];
}

/**
 * Clears the codes of the scanned module with reply id `rx`, or, with `rx` null, the OBD codes
 * of every unit and then every module that answered and has codes or whose codes couldn't be
 * read. Clearing the engine alone sends mode 04 to the engine only, so other units keep their
 * codes. `make` is the make the modules were scanned for; `dtcs` the OBD lists last read, whose
 * units with codes must each confirm mode 04. Resolves with the failures in order (empty when
 * all cleared).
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
  if (all) await attempt(() => session.clearDtcs(null, codeHolders(dtcs)));
  else if (rx === ENGINE_RX) await attempt(() => session.clearDtcs(ENGINE_RX));
  for (const module of targets) {
    if (!module || (all && rxHex(module) === ENGINE_RX)) continue;
    await attempt(() => clearModule(session, make, module));
  }
  return failures;
}
