// The Settings page: the Units and Updates cards side by side, then the adapter log and About.
import { GENERIC_CREDIT } from '../dtc-generic.js';
import { saveText } from '../native.js';
import { S } from '../core/state.js';
import { prefs, savePrefs, UNIT_CHOICES } from '../core/prefs.js';
import { esc, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { toast } from '../core/overlays.js';
import { render } from '../core/frame.js';
import { applyUpdate, checkForUpdate, saveAndApplyUpdate, updatesCard } from '../shared/updates.js';
import { logFileText, logView } from '../shared/adapter-log.js';

const UNIT_ROWS = [
  [
    'speed',
    'Speed & distance',
    'Road speed, odometer, trip counters',
    [
      ['mph', 'mph'],
      ['kmh', 'km/h'],
    ],
  ],
  [
    'temp',
    'Temperature',
    '',
    [
      ['C', '°C'],
      ['F', '°F'],
    ],
  ],
  [
    'pressure',
    'Pressure',
    'Boost, fuel rail, DPF',
    [
      ['bar', 'bar'],
      ['psi', 'psi'],
      ['kPa', 'kPa'],
    ],
  ],
];

function unitsCard() {
  const rows = UNIT_ROWS.map(([key, label, line, choices]) => {
    const buttons = choices
      .map(([v, text]) => {
        const on = prefs[key] === v ? ' class="on"' : '';
        return `<button data-act="pref" data-k="${key}" data-v="${v}"${on}>${esc(text)}</button>`;
      })
      .join('');
    const under = line ? `<span>${esc(line)}</span>` : '';
    return `<div class="set-row"><div><b>${esc(label)}</b>${under}</div><div class="seg">${buttons}</div></div>`;
  });
  return `<div class="card"><h2>Units</h2>${rows.join('')}</div>`;
}

/** The Adapter log card: the last exchanges of the current session, and the button that saves all. */
function adapterLogCard() {
  const log = S.session?.log ?? [];
  const box = S.session
    ? logView(log)
        .map(({ cmd, reply }) => `<span class="tx">&gt; ${esc(cmd)}</span>\n${esc(reply)}`)
        .join('\n')
    : 'Connect to see the adapter log.';
  return (
    '<div class="card mt"><div class="mod-head"><h2>Adapter log</h2><span class="spacer"></span>' +
    `<button class="btn sm" data-act="save-log"${log.length ? '' : ' disabled'}>${icon('download')}Save log</button></div>` +
    '<p class="hint">The raw conversation with the adapter. Useful when we add support for more vehicles.</p>' +
    `<div class="logbox mt">${box}</div></div>`
  );
}

/** Saves every entry the session's log still holds into Downloads; the toast names the path. */
async function saveLog() {
  const name = `tarrowind-adapter-log-${Date.now()}.txt`;
  try {
    const path = await saveText(name, logFileText(S.session?.log ?? []));
    toast('Log saved to ' + path, 'ok');
  } catch (e) {
    toast(errText(e), 'bad');
  }
}

function aboutCard() {
  return `<div class="card mt"><h2>About</h2><p class="muted">${esc(GENERIC_CREDIT)}</p></div>`;
}

/** The Settings page: Units and Updates side by side, then the adapter log and About. */
function pageSettings() {
  return `<div class="grid g2">${unitsCard()}${updatesCard()}</div>${adapterLogCard()}${aboutCard()}`;
}

export default {
  id: 'settings',
  nav: { label: 'Settings', icon: 'settings' },
  title: 'Settings',
  subtitle: 'Units, updates and support tools.',
  page: pageSettings,
  offline: true,
  actions: {
    pref(el) {
      const { k, v } = el.dataset;
      if (!Object.hasOwn(UNIT_CHOICES, k) || !UNIT_CHOICES[k].includes(v)) return;
      prefs[k] = v;
      savePrefs();
      render();
    },
    'check-update': checkForUpdate,
    // Also the update notice's "Restart now", from whatever page is shown.
    'apply-update': applyUpdate,
    // The question before a running recording ends: "Save and restart".
    'save-and-apply-update': saveAndApplyUpdate,
    'save-log'() {
      saveLog();
    },
  },
};
