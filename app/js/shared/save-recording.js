// Saving a recording as CSV into Downloads, and stopping the running one with its save: what the
// Live page's Stop does, and what applying an update or closing the window does first; both also
// wait for the saves still running.
import { saveText } from '../native.js';
import { S } from '../core/state.js';
import { errText } from '../core/helpers.js';
import { toast } from '../core/overlays.js';
import { refreshPage } from '../core/frame.js';
import { csvFileInSlices } from './csv.js';

/**
 * Saves the running recording, or else the last one, as CSV into Downloads, with its toast. The
 * CSV is built in slices, so the page goes on answering meanwhile. Resolves to false when the
 * save failed (the toast says why), true otherwise.
 */
export async function exportCsv() {
  const rec = S.rec ?? S.lastRec;
  if (!rec || !rec.rows) {
    toast('Nothing recorded yet.', 'bad');
    return true;
  }
  try {
    const { name, text } = await csvFileInSlices(rec);
    const path = await saveText(name, text);
    toast(`Saved ${rec.rows} rows to ${path}`, 'ok');
    return true;
  } catch (e) {
    toast(errText(e), 'bad');
    return false;
  }
}

/**
 * Stops the running recording and saves it, as Stop does: it becomes the last recording and its
 * CSV goes into Downloads. Resolves to false when the save failed, true otherwise (at once when
 * no recording runs). While saves run, S.recSaving holds the outcome of them all.
 */
export function stopAndSaveRecording() {
  if (!S.rec) return Promise.resolve(true);
  S.lastRec = S.rec;
  S.rec = null;
  refreshPage();
  const saving = exportCsv();
  // S.recSaving stands for every save still running: false when any of them failed.
  const all = Promise.all([S.recSaving ?? true, saving]).then(([a, b]) => a && b);
  S.recSaving = all;
  all.finally(() => {
    if (S.recSaving === all) S.recSaving = null;
  });
  return saving;
}

/**
 * Waits for every recording's save still running (at once when none runs): false when any of
 * them failed, their toasts saying why.
 */
export function recordingsSaved() {
  return S.recSaving ?? Promise.resolve(true);
}

/**
 * What closing the window waits for: the running recording stopped and saved, and every save
 * still running (a Stop just pressed). Resolves to false when any save failed, so the window
 * stays open with the failure's toast.
 */
export function saveBeforeClose() {
  stopAndSaveRecording();
  return recordingsSaved();
}
