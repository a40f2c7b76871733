// Saving a recording as CSV into Downloads, and stopping the running one with its save: what the
// Live page's Stop does, and what applying an update or closing the window does first; both also
// wait for the saves still running. A recording whose save failed stays in S.unsavedRecs until a
// later save of it succeeds or the user discards it, so nothing drops it without a word.
import { saveText, stillWorking } from '../native.js';
import { S } from '../core/state.js';
import { errText, esc } from '../core/helpers.js';
import { closeModal, modal, toast } from '../core/overlays.js';
import { refreshPage } from '../core/frame.js';
import { csvFileInSlices } from './csv.js';

/** The failure toast's button, and the Live page's, that saves every unsaved recording again. */
export const SAVE_AGAIN = { act: 'save-recordings', label: 'Save again' };

/** The question at a close whose save failed, under the line that counts the recordings. */
export const CLOSE_QUESTION_LINE =
  'The window stays open so that it is not lost. Save it again once Downloads can be written, or discard it to close.';

// Recording to the Promise of its save under way: a second save of it joins the first.
const saving = new Map();

/**
 * Saves the running recording, or else the last one, as CSV into Downloads, with its toast. The
 * CSV is built in slices, so the page goes on answering meanwhile. Resolves to false when the
 * save failed (the toast says why), true otherwise.
 */
export function exportCsv() {
  const rec = S.rec ?? S.lastRec;
  if (!rec || !rec.rows) {
    toast('Nothing recorded yet.', 'bad');
    return Promise.resolve(true);
  }
  return saveRecording(rec);
}

/** Saves `rec` once at a time; S.recSaving stands for every save still running. */
function saveRecording(rec) {
  let run = saving.get(rec);
  if (run) return run;
  run = writeCsv(rec).finally(() => saving.delete(rec));
  saving.set(rec, run);
  // S.recSaving: false when any of the saves it joins failed.
  const all = Promise.all([S.recSaving ?? true, run]).then(([a, b]) => a && b);
  S.recSaving = all;
  all.finally(() => {
    if (S.recSaving === all) S.recSaving = null;
  });
  return run;
}

// How often a save shows progress while the loader writes its file.
const WRITING_PROGRESS_MS = 1000;

/**
 * Builds and saves the CSV, showing progress all the while (each slice of the CSV, and every so
 * often while the loader writes it), so a close that waits for the save waits as long as it goes on.
 */
async function writeCsv(rec) {
  try {
    const { name, text } = await csvFileInSlices(rec, undefined, { progress: stillWorking });
    const path = await whileWriting(saveText(name, text));
    forget(rec);
    toast(`Saved ${rec.rows} rows to ${path}`, 'ok');
    return true;
  } catch (e) {
    // A running recording is saved again when it stops; a stopped one is kept for a later save.
    if (rec !== S.rec && !S.unsavedRecs.includes(rec)) S.unsavedRecs.push(rec);
    toast(errText(e), 'bad', SAVE_AGAIN);
    refreshPage();
    return false;
  }
}

async function whileWriting(saved) {
  stillWorking();
  const timer = setInterval(stillWorking, WRITING_PROGRESS_MS);
  try {
    return await saved;
  } finally {
    clearInterval(timer);
    stillWorking();
  }
}

function forget(rec) {
  const at = S.unsavedRecs.indexOf(rec);
  if (at < 0) return;
  S.unsavedRecs.splice(at, 1);
  refreshPage();
}

/**
 * Stops the running recording and saves it, as Stop does: it becomes the last recording and its
 * CSV goes into Downloads. Resolves to false when the save failed, true otherwise (at once when
 * no recording runs).
 */
export function stopAndSaveRecording() {
  if (!S.rec) return Promise.resolve(true);
  S.lastRec = S.rec;
  S.rec = null;
  refreshPage();
  return exportCsv();
}

/** Saves every recording whose save failed again; false when any of them failed again. */
export function saveUnsavedRecordings() {
  return Promise.all(S.unsavedRecs.map(saveRecording)).then((done) => done.every(Boolean));
}

/** The recordings that nothing has saved yet: the running one and those whose save failed. */
export function hasUnsavedRecording() {
  return Boolean(S.rec) || S.unsavedRecs.length > 0;
}

/** Lets the recordings whose save failed go: the user's choice, after the question at close. */
export function discardUnsavedRecordings() {
  S.unsavedRecs.length = 0;
  closeModal();
  refreshPage();
}

/** The line that says how many recordings are not saved. */
export function unsavedLine() {
  const n = S.unsavedRecs.length;
  return n === 1 ? "A recording wasn't saved." : `${n} recordings weren't saved.`;
}

/**
 * Waits for every recording's save still running (at once when none runs): false when any of
 * them failed, their toasts saying why.
 */
export function recordingsSaved() {
  return S.recSaving ?? Promise.resolve(true);
}

/**
 * What closing the window waits for: the running recording stopped and saved, the recordings
 * whose save failed saved again, and every save still running (a Stop just pressed). Meanwhile
 * no new recording starts (S.closing): it would be cut short by the window's end a moment later.
 * Resolves to false when any save failed: the window stays open, Record is offered again, and
 * the user is asked whether to keep the recording (to save it later) or discard it (the next
 * close then goes ahead).
 */
export async function saveBeforeClose() {
  S.closing = true;
  stopAndSaveRecording();
  saveUnsavedRecordings();
  refreshPage();
  const saved = await recordingsSaved();
  if (!saved) {
    S.closing = false;
    refreshPage();
    if (S.unsavedRecs.length) askKeepOrDiscard();
  }
  return saved;
}

function askKeepOrDiscard() {
  modal(
    `<h2>${esc(unsavedLine())}</h2><p>${esc(CLOSE_QUESTION_LINE)}</p>` +
      '<div class="actions"><button class="btn" data-act="discard-recordings">Discard</button>' +
      '<button class="btn" data-act="close-modal">Keep</button>' +
      `<button class="btn primary" data-act="${SAVE_AGAIN.act}">${esc(SAVE_AGAIN.label)}</button></div>`,
  );
}
