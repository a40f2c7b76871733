// The fault codes of the last scan as one list: the OBD code lists and the module scan merged
// per code and unit, their titles, and the module each belongs to. Pure functions of the page
// state `s` (the page passes S; tests pass plain objects with the same fields).
import { describeCodeKind } from '../obd.js';
import { ecuName } from '../elm.js';
import { hex } from '../numbers.js';
import { rxHex, statusInfo } from '../uds.js';
import { decodeVin } from '../vin.js';
import GENERIC from '../dtc-generic.js';
import EXTRA from '../dtc-extra.js';
import { polish } from '../dtc-help.js';

/** The four kinds of a fault code, in their display order. */
export const KIND_ORDER = Object.freeze(['stored', 'pending', 'permanent', 'history']);

/** Label, style class and explanation of each kind. */
export const KIND = Object.freeze({
  stored: {
    label: 'Confirmed',
    style: 'bad',
    text: 'Confirmed: the car has seen this fault on more than one drive. Confirmed codes usually turn a warning light on.',
  },
  pending: {
    label: 'Pending',
    style: 'warn',
    text: 'Pending: seen once so far. If it happens again on the next drive it becomes confirmed, so keep an eye on it.',
  },
  permanent: {
    label: 'Permanent',
    style: 'violet',
    text: "Permanent: a scanner can't clear this one. It clears itself once the car has re-tested and confirmed the repair. This is normal.",
  },
  history: {
    label: 'History',
    style: '',
    text: 'History: failed at some point since codes were last cleared, but not now. Often an old or intermittent fault.',
  },
});

/**
 * The make whose modules a scan reads: the user's choice, or else the make decoded from the VIN
 * ("ford", "bmw"), or "obd" (engine and gearbox only) when there is no VIN or no known make.
 */
export function scanMake(s) {
  if (s.scanMake && s.scanMake !== 'auto') return s.scanMake;
  const vin = s.info?.vin;
  const make = vin ? (decodeVin(vin)?.make ?? '') : '';
  if (make.startsWith('Ford')) return 'ford';
  if (make.startsWith('BMW') || make.startsWith('MINI')) return 'bmw';
  return 'obd';
}

/**
 * A code's one-line title. The older description table's texts for manufacturer-specific codes
 * are Ford's meanings, so they are used only when the car is a Ford.
 */
export function codeTitle(c, s) {
  if (c.bmw) return 'BMW fault code';
  if (Object.hasOwn(EXTRA, c.code)) return EXTRA[c.code];
  const { generic } = describeCodeKind(c.code);
  if (Object.hasOwn(GENERIC, c.code) && (generic || scanMake(s) === 'ford')) return polish(GENERIC[c.code]);
  if (generic) return 'Standard code (description coming soon)';
  if (s.modulesMake === 'ford') return 'Ford-specific code';
  return 'Manufacturer-specific code';
}

/** The scanned module whose reply id is `ecu`, or null. */
export function moduleFor(ecu, s) {
  return s.modules?.find((m) => rxHex(m) === ecu) ?? null;
}

/**
 * Whether a unit answers the OBD-II requests, so that a stored code of it may have the engine's
 * snapshot: a reply id of the OBD range on 11-bit CAN (7E…), or any unit that no module scan
 * reached, which on 29-bit CAN and the older protocols is where every code comes from.
 */
export function isObdUnit(ecu, s) {
  return ecu.startsWith('7E') || moduleFor(ecu, s) === null;
}

/**
 * A module scan's results, where a module whose read failed keeps the codes that the earlier
 * scan `previous` (or null) read for it, marked `earlier`: codes shown before are not dropped
 * because a read of them failed.
 */
export function keepEarlierCodes(modules, previous) {
  return modules.map((m) => {
    const before = m.readFailed ? previous?.find((p) => rxHex(p) === rxHex(m)) : null;
    return before?.codes?.length ? { ...m, codes: before.codes, earlier: true } : m;
  });
}

/** A unit's name: the scanned module's, or else the OBD name of the reply id. */
export function modName(ecu, s) {
  return moduleFor(ecu, s)?.name ?? ecuName(ecu);
}

const kindRank = (kind) => (kind === undefined ? -1 : KIND_ORDER.indexOf(kind));

/**
 * Every fault code of the last read, one entry per code and unit: the OBD lists first, then the
 * module scan, whose failure type and status overwrite earlier ones. Kinds are kept in display
 * order; entries are sorted by module (OBD-only units last), then by their first kind.
 */
export function mergedCodes(s) {
  const entries = new Map();
  const add = (code, ecu, kinds, extra) => {
    const key = code + '@' + ecu;
    let entry = entries.get(key);
    if (!entry) {
      entry = { key, code, ecu, kinds: [] };
      entries.set(key, entry);
    }
    if (extra) Object.assign(entry, extra);
    for (const kind of kinds) if (!entry.kinds.includes(kind)) entry.kinds.push(kind);
  };
  if (s.dtcs) {
    for (const kind of ['stored', 'pending', 'permanent']) {
      for (const { code, ecu } of s.dtcs[kind] ?? []) add(code, ecu, [kind]);
    }
  }
  const modules = s.modules ?? [];
  for (const module of modules) {
    const ecu = rxHex(module);
    for (const { code, ftb, status } of module.codes ?? []) {
      const { kinds, active, warning } = statusInfo(status);
      add(code, ecu, kinds, { ftb, status, active, warning, bmw: module.addr !== undefined });
    }
  }
  const list = [...entries.values()];
  for (const entry of list) entry.kinds.sort((a, b) => kindRank(a) - kindRank(b));
  const place = (ecu) => {
    const i = modules.findIndex((m) => rxHex(m) === ecu);
    return i < 0 ? 999 : i;
  };
  return list.sort((a, b) => place(a.ecu) - place(b.ecu) || kindRank(a.kinds[0]) - kindRank(b.kinds[0]));
}

/** Number of codes the navigation badge counts: entries whose first kind is stored or pending. */
export function badgeCount(s) {
  if (s.dtcs === null || s.dtcs === undefined) return 0;
  return mergedCodes(s).filter((c) => c.kinds[0] === 'stored' || c.kinds[0] === 'pending').length;
}

/**
 * The entries in runs of one unit, as the code list groups them: each run with its unit's id,
 * name, short name ("Standard OBD" for a unit no module scan reached), whether it is a scanned
 * module, whether its codes are from an earlier read, and its entries in order.
 */
export function codeGroups(items, s) {
  const groups = [];
  for (const c of items) {
    let group = groups[groups.length - 1];
    if (!group || group.ecu !== c.ecu) {
      const module = moduleFor(c.ecu, s);
      group = {
        ecu: c.ecu,
        name: modName(c.ecu, s),
        short: module ? module.short : 'Standard OBD',
        scanned: module !== null,
        earlier: module?.earlier === true,
        items: [],
      };
      groups.push(group);
    }
    group.items.push(c);
  }
  return groups;
}

/** The text that "Copy code" puts on the clipboard: the code, and "-" and the failure type. */
export function copyText(c) {
  return c.ftb === null || c.ftb === undefined ? c.code : c.code + '-' + hex(c.ftb);
}
