// Vexmora page entry: loads the page's modules in their start order, installs the screens into
// the frame (core/) and starts the page.
//
// A new screen goes in app/js/screens/<name>.js, whose default export is its descriptor, and
// into SCREENS below at its place in the navigation. The frame derives NAV, PAGES, the titles,
// OFFLINE_PAGES, CENTRED_PAGES, ACTIONS and INPUTS from the descriptors. A descriptor holds:
//   id            the page id (the value of S.page that shows it)
//   nav           its navigation row { label, icon, badge() (optional count), untilConnected
//                 (drawn only while not connected) }; leave it out for a page without a row
//   title         the header's title; subtitle: a text, or a function giving one from S
//   page()        the page's markup, drawn whole from S by render
//   topActions()  markup of its own top-bar buttons, after the live pill (only while connected)
//   actions       action key -> handler(element, event) for clicks on elements with data-act
//   inputs        field id -> handler(element, event), keeping typed text in S without a render
//   listeners     { change, keydown, resize, focus } -> handler(event), called whatever the page
//   offline       true when it works without a connection (its row stays enabled)
//   centred       true when it is laid out centred
//   state         its own fields of S with their start values; fields that the frame, a shared
//                 module or another screen also use are declared in core/state.js
//   reset()       clears what belonged to the last vehicle when a new connection starts
//   accountChanged(acc, alreadyHere) clears what belonged to the last signed-in user when the
//                 account shown (acc) names another user, or nobody; alreadyHere: the page's
//                 load found this computer signed in as it, before any sign-in or sign-out
//   afterRender() runs after render drew it; paint() fills its live figures in place after a
//                 poll cycle; refresh() redraws its changing part in place; redrawOnFirstReads
//                 is true when the first reads after a connect should draw it again
// Only id, title, subtitle and page are required. A screen imports the frame, shared modules
// (shared/) and the domain modules, never another screen: what two screens share goes in shared/.

// The domain modules, each loaded once, in this order.
import './obd.js';
import './elm.js';
import './demo.js';
import './native.js';
import './vin.js';
import './dtc-generic.js';
import './vexmora.js';
import './dtc-extra.js';
import './dtc-help.js';
import './uds.js';

import { isNative, on, onWindowClose } from './native.js';
import { STORAGE_KEYS, readEntry } from './storage.js';
import { S } from './core/state.js';
import { installScreens, listen, render } from './core/frame.js';
import { connect, ensureLoop } from './shared/connection.js';
import { readBundleInfo, onUpdateReady } from './shared/updates.js';
import { saveBeforeClose } from './shared/save-recording.js';
import connectScreen from './screens/connect.js';
import overview from './screens/overview.js';
import live from './screens/live.js';
import codes from './screens/codes.js';
import readiness from './screens/readiness.js';
import info from './screens/info.js';
import garage from './screens/garage.js';
import assistant, { parseChat } from './screens/assistant.js';
import account, { loadAccount } from './screens/account.js';
import settings from './screens/settings.js';

// The frame's handle, for scripts and tests that drive the page.
export { S } from './core/state.js';
export { prefs, savePrefs } from './core/prefs.js';
export { NAV, titles, render, renderChrome } from './core/frame.js';
export { modal, closeModal, toast } from './core/overlays.js';
export { errText } from './core/helpers.js';

/** Every screen, in navigation order. */
const SCREENS = [connectScreen, overview, live, codes, readiness, info, garage, assistant, account, settings];

// S gets the screens' fields and the frame its tables; the polling loop starts after every render.
installScreens(SCREENS, { afterRender: ensureLoop });

async function startUp() {
  render();
  // The shell fades in now that it holds its first page.
  document.querySelector('.shell').classList.add('shown');
  if (isNative) await readBundleInfo();
  loadAccount();
  if (new URLSearchParams(globalThis.location.search).has('demo')) connect('demo', '', 'Demo van');
}

function start() {
  listen();
  on('bundle-update-ready', onUpdateReady);
  // Closing the window saves a running recording first, as Stop does, and waits for the saves
  // that Stop started; a failed save keeps the window open, its toast saying why.
  onWindowClose(saveBeforeClose);
  S.chat = parseChat(readEntry(STORAGE_KEYS.chat));
  startUp();
}

// Outside a page (the unit tests under Node) the module only installs the screens.
if (globalThis.document) start();
