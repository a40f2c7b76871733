// The plain-text vehicle report that the Vehicle info and Fault codes pages save: the vehicle,
// the connection, the warning light, every merged fault code, readiness, each unit's snapshot
// and the calibration IDs, with the reads of them that failed, built from the page state `s`;
// and saving it into Downloads.
import { PIDS } from '../obd.js';
import { ecuName } from '../elm.js';
import { hex } from '../numbers.js';
import { FTB, rxHex } from '../uds.js';
import { decodeVin } from '../vin.js';
import { KIND, codeTitle, mergedCodes, modName } from './codes.js';
import { saveText } from '../native.js';
import { S } from '../core/state.js';
import { errText } from '../core/helpers.js';
import { toast } from '../core/overlays.js';
import { fmtDist, shown } from './display.js';

const CREATED = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

/** One fault code's report line: code and failure type padded to 10, title, type, kinds, unit. */
function codeLine(c, s) {
  const hasType = c.ftb !== null && c.ftb !== undefined;
  const code = hasType ? c.code + '-' + hex(c.ftb) : c.code;
  const type = hasType && c.ftb !== 0 ? ` (${FTB[c.ftb] ?? 'type ' + hex(c.ftb)})` : '';
  const kinds = c.kinds.map((k) => KIND[k].label).join(', ');
  return `  ${code.padEnd(10)} ${codeTitle(c, s)}${type}  [${kinds}]  ${modName(c.ecu, s)}`;
}

/** The line of a module whose code read failed: why, and whether the codes listed are earlier ones. */
function unreadModuleLine(m) {
  const earlier = m.earlier ? ' The codes listed for it are from an earlier read.' : '';
  return `${m.name} (${rxHex(m)}): codes couldn't be read (${m.error})${earlier}`;
}

/** The VIN line's value: the VIN, that its read failed and why, or that the car has none. */
function vinText(info) {
  if (info?.vin) return info.vin;
  const error = info?.errors?.vin;
  return error ? `couldn't be read (${error})` : 'not reported';
}

/**
 * The report's text: lines joined by line feeds, none after the last; `now` dates it. Where the
 * latest read of the status, the codes, a module's codes or the snapshot failed, a line beside
 * what is shown says so and whether it is from an earlier read.
 */
export function reportText(s, now = Date.now()) {
  const vin = s.info?.vin ?? null;
  const decoded = vin ? decodeVin(vin) : null;
  const lines = [
    'Tarrowind Diagnostics report',
    'Created ' + CREATED.format(now),
    '',
    'Vehicle: ' + (decoded?.make ?? 'Unknown') + (decoded?.year ? ' ' + decoded.year : ''),
    'VIN: ' + vinText(s.info),
  ];
  if (s.odo !== null && s.odo !== undefined) lines.push('Odometer: ' + fmtDist(s.odo));
  lines.push(
    'Protocol: ' + (s.session?.protocolName ?? 'Unknown'),
    'Adapter: ' + (s.session?.ident ?? ''),
    '',
  );
  lines.push('Check engine light: ' + (s.status ? (s.status.mil ? 'ON' : 'off') : 'unknown'));
  if (s.statusError) {
    const earlier = s.status ? ' The light and monitors here are from an earlier read.' : '';
    lines.push(`Latest status read failed: ${s.statusError}${earlier}`);
  }
  if (s.dtcs) {
    const codes = mergedCodes(s);
    const scanned = s.modules ? ` (${s.modules.filter((m) => m.present).length} modules scanned)` : '';
    lines.push('', 'Fault codes: ' + (codes.length || 'none') + scanned);
    if (s.dtcError) lines.push(`Latest code read failed: ${s.dtcError} This list is from an earlier read.`);
    else if (s.moduleError)
      lines.push(`Module scan failed: ${s.moduleError} Only the standard OBD codes are listed.`);
    for (const m of s.modules ?? []) if (m.readFailed) lines.push(unreadModuleLine(m));
    for (const c of codes) lines.push(codeLine(c, s));
  }
  const monitors = s.status?.monitors ?? [];
  if (monitors.length) {
    lines.push('', 'Readiness monitors:');
    for (const m of monitors) lines.push(`  ${m.complete ? 'Complete    ' : 'Not complete'}  ${m.name}`);
  }
  for (const freeze of s.freezes ?? []) {
    lines.push('', `Freeze frame (${freeze.code}):`);
    if (s.freezeError) {
      lines.push(`Latest snapshot read failed: ${s.freezeError} This snapshot is from an earlier read.`);
    }
    for (const [pid, reading] of freeze.values) {
      const view = shown(pid, reading);
      lines.push(`  ${PIDS.get(pid)?.name ?? 'PID ' + hex(pid)}: ${view.text ?? view.main} ${view.unit}`);
    }
  }
  for (const { ecu, value } of s.info?.calIds ?? []) lines.push(`Calibration ID (${ecuName(ecu)}): ${value}`);
  const calIdError = s.info?.errors?.calIds;
  if (calIdError) lines.push(`Calibration IDs: couldn't be read (${calIdError})`);
  return lines.join('\n');
}

/** Saves the report of the page state, named by the VIN (or "vehicle"); the toast names the path. */
export async function saveReport() {
  const name = `tarrowind-report-${S.info?.vin || 'vehicle'}.txt`;
  try {
    const path = await saveText(name, reportText(S));
    toast('Report saved to ' + path, 'ok');
  } catch (e) {
    toast(errText(e), 'bad');
  }
}
