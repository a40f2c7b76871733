// Clearing fault codes: the OBD codes by mode 04 and each scanned module's by its own clear,
// one after another, collecting every failure so the screen can report it.
import { clearModule, rxHex } from '../uds.js';

/** Reply id of the engine unit, which both mode 04 and its module clear reach. */
export const ENGINE_RX = '7E8';

/**
 * Clears the codes of the scanned module with reply id `rx`, or, with `rx` null, the OBD codes
 * of every unit and then every module that answered and has codes. Clearing the engine alone
 * sends mode 04 to the engine only, so other units keep their codes. `make` is the make the
 * modules were scanned for. Resolves with the failures in order (empty when all cleared).
 */
export async function clearCodesOn(session, rx, modules, make) {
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
    ? list.filter((m) => m.present && m.codes?.length)
    : [list.find((m) => rxHex(m) === rx)];
  if (all) await attempt(() => session.clearDtcs());
  else if (rx === ENGINE_RX) await attempt(() => session.clearDtcs(ENGINE_RX));
  for (const module of targets) {
    if (!module || (all && rxHex(module) === ENGINE_RX)) continue;
    await attempt(() => clearModule(session, make, module));
  }
  return failures;
}
