// Page updates: the start-up read of which bundle runs, the notice of a downloaded update, the
// check and apply actions (with the question before a running recording ends, and the wait for
// recordings' saves), and the Settings page's Updates card.
import { call, isNative, log } from '../native.js';
import { S } from '../core/state.js';
import { errText, esc } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { render } from '../core/frame.js';
import { closeModal, modal, toast } from '../core/overlays.js';
import { holdLinkErrors, releaseLinkErrors } from './connection.js';
import {
  hasUnsavedRecording,
  recordingsSaved,
  saveUnsavedRecordings,
  stopAndSaveRecording,
} from './save-recording.js';

export const LATEST_NOTE = "You're on the latest version.";
export const BROWSER_NOTE = 'Updates are handled by the Tarrowind Diagnostics app.';
export const SIGNATURE_NOTE =
  "New features and fixes download automatically and are checked for Tarrowind's signature before use.";
export const SAVE_QUESTION = 'Save the recording and restart?';
export const SAVE_QUESTION_LINE =
  'A recording is running. Restarting to update stops it, so it is saved to your Downloads folder first.';
export const SAVE_AGAIN_QUESTION_LINE =
  "A recording wasn't saved. Restarting to update would drop it, so it is saved to your Downloads folder first.";
export const NOT_APPLIED_UNSAVED = "The recording wasn't saved, so the update wasn't applied.";

// True from the apply's call until the loader refuses it; one that goes ahead replaces this page.
let applying = false;

/** Reads which bundle runs and logs it; the Updates card shows it at the next render. */
export async function readBundleInfo() {
  try {
    const info = await call('bundle_info');
    S.update.info = info;
    S.update.pending = info?.pending ?? null;
    log('app ' + info.running + ' started (' + (info.from_server ? 'from server' : 'built in') + ')');
  } catch (e) {
    log('bundle_info failed: ' + errText(e));
  }
}

/** The loader has a new version ready: say so, with a button that applies it from any page. */
export function onUpdateReady(version) {
  S.update.pending = version;
  // The note of an earlier check ("latest", or its failure) no longer tells what waits.
  S.update.msg = '';
  toast('Version ' + version + ' is ready.', 'ok', { act: 'apply-update', label: 'Restart now' });
  if (S.page === 'settings') render();
}

/**
 * Asks the loader to check now; the card shows the outcome. A check that finds nothing newer than
 * what waits says "latest" only when nothing waits: the update thread's check, which this one
 * may have waited for, can have just made a version ready.
 */
export async function checkForUpdate() {
  if (S.update.checking) return;
  S.update.checking = true;
  S.update.msg = '';
  render();
  try {
    const version = (await call('bundle_check')) ?? (await waitingVersion());
    if (version) S.update.pending = version;
    else S.update.msg = LATEST_NOTE;
  } catch (e) {
    S.update.msg = errText(e);
  }
  S.update.checking = false;
  render();
}

/** The version that waits to be applied as the loader now says, or the page's own idea of it. */
async function waitingVersion() {
  try {
    return (await call('bundle_info'))?.pending ?? S.update.pending;
  } catch {
    return S.update.pending;
  }
}

/**
 * Has the loader load the waiting version in place of this page. A recording that nothing saved
 * yet (running, or whose save failed) is not dropped unasked: the user is asked first, and saves
 * it and restarts, or cancels. A recording's save still running is waited for first. Once an
 * apply is under way, a second press does nothing.
 */
export async function applyUpdate() {
  if (applying) return;
  if (hasUnsavedRecording()) {
    askToSave();
    return;
  }
  await applyOnceSaved();
}

/**
 * The question's "Save and restart": stops and saves the running recording, saves again those
 * whose save failed, then applies (not after a failed save).
 */
export async function saveAndApplyUpdate() {
  closeModal();
  stopAndSaveRecording();
  saveUnsavedRecordings();
  await applyOnceSaved();
}

function askToSave() {
  const line = S.rec ? SAVE_QUESTION_LINE : SAVE_AGAIN_QUESTION_LINE;
  modal(
    `<h2>${esc(SAVE_QUESTION)}</h2><p>${esc(line)}</p>` +
      '<div class="actions"><button class="btn" data-act="close-modal">Cancel</button>' +
      '<button class="btn primary" data-act="save-and-apply-update">Save and restart</button></div>',
  );
}

/**
 * Applies once every recording's save still running has ended: the new page would drop a save
 * under way. After a failed save nothing is applied and this page stays, saying so; a recording
 * started meanwhile brings the question first.
 */
async function applyOnceSaved() {
  if (!(await recordingsSaved())) {
    toast(NOT_APPLIED_UNSAVED, 'bad');
    return;
  }
  if (hasUnsavedRecording()) {
    askToSave();
    return;
  }
  await applyNow();
}

/**
 * Asks the loader to apply. The loader checks the waiting version again first; only once the
 * apply goes ahead does it close the adapter link and load the new page. An apply that goes
 * ahead never answers this page: the bridge settles no call once the loader is replacing the
 * page, so the call that the navigation cuts off shows nothing. A refused apply leaves the link
 * and this page as they are, and its toast says only why it was refused.
 */
async function applyNow() {
  if (applying) return;
  applying = true;
  holdLinkErrors();
  try {
    await call('bundle_apply');
  } catch (e) {
    applying = false;
    toast(errText(e), 'bad');
    releaseLinkErrors();
  }
}

function updateButton(update) {
  if (update.pending) {
    return `<button class="btn primary" data-act="apply-update">${icon('sparkle')}Restart to update to ${esc(update.pending)}</button>`;
  }
  if (update.checking) {
    return '<button class="btn" data-act="check-update" disabled><span class="spin"></span>Checking…</button>';
  }
  return `<button class="btn" data-act="check-update">${icon('refresh')}Check for updates</button>`;
}

/** The Updates card for an UpdateState, inside the loader (`native`) or in a plain browser. */
export function updatesCardHtml(update, native) {
  const info = update.info;
  if (!native || !info) {
    return `<div class="card"><h2>Updates</h2><p class="muted">${esc(BROWSER_NOTE)}</p></div>`;
  }
  const origin = info.from_server ? 'Downloaded from Tarrowind' : 'Built in';
  const row =
    `<div class="set-row"><div><b>App version ${esc(info.running)}</b>` +
    `<span>${origin} · loader ${esc(info.loader)}</span></div>${updateButton(update)}</div>`;
  const note = update.msg ? `<p class="hint mt">${esc(update.msg)}</p>` : '';
  return `<div class="card"><h2>Updates</h2>${row}${note}<p class="hint mt">${esc(SIGNATURE_NOTE)}</p></div>`;
}

/** The Settings page's Updates card. */
export function updatesCard() {
  return updatesCardHtml(S.update, isNative);
}
