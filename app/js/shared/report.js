// The plain-text vehicle report that the Vehicle info and Fault codes pages save: the vehicle,
// the connection, the warning light, every merged fault code, readiness, the snapshot and the
// calibration IDs, built from the page state `s`; and saving it into Downloads.
import { PIDS } from '../obd.js';
import { ecuName } from '../elm.js';
import { hex } from '../numbers.js';
import { FTB } from '../uds.js';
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

/** The report's text: lines joined by line feeds, none after the last; `now` dates it. */
export function reportText(s, now = Date.now()) {
  const vin = s.info?.vin ?? null;
  const decoded = vin ? decodeVin(vin) : null;
  const lines = [
    'Tarrowind Diagnostics report',
    'Created ' + CREATED.format(now),
    '',
    'Vehicle: ' + (decoded?.make ?? 'Unknown') + (decoded?.year ? ' ' + decoded.year : ''),
    'VIN: ' + (vin ?? 'not reported'),
  ];
  if (s.odo !== null && s.odo !== undefined) lines.push('Odometer: ' + fmtDist(s.odo));
  lines.push(
    'Protocol: ' + (s.session?.protocolName ?? 'Unknown'),
    'Adapter: ' + (s.session?.ident ?? ''),
    '',
  );
  lines.push('Check engine light: ' + (s.status ? (s.status.mil ? 'ON' : 'off') : 'unknown'));
  if (s.dtcs) {
    const codes = mergedCodes(s);
    const scanned = s.modules ? ` (${s.modules.filter((m) => m.present).length} modules scanned)` : '';
    lines.push('', 'Fault codes: ' + (codes.length || 'none') + scanned);
    for (const c of codes) lines.push(codeLine(c, s));
  }
  const monitors = s.status?.monitors ?? [];
  if (monitors.length) {
    lines.push('', 'Readiness monitors:');
    for (const m of monitors) lines.push(`  ${m.complete ? 'Complete    ' : 'Not complete'}  ${m.name}`);
  }
  if (s.freeze) {
    lines.push('', `Freeze frame (${s.freeze.code}):`);
    for (const [pid, reading] of s.freeze.values) {
      const view = shown(pid, reading);
      lines.push(`  ${PIDS.get(pid)?.name ?? 'PID ' + hex(pid)}: ${view.text ?? view.main} ${view.unit}`);
    }
  }
  for (const { ecu, value } of s.info?.calIds ?? []) lines.push(`Calibration ID (${ecuName(ecu)}): ${value}`);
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
