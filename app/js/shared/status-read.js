// Where a read of the readiness status (PID 01) lands in the page state: the status, the text of
// a read that failed or gave none, and whether a read is still to come. Shared by the first reads,
// the code scan, the Readiness refresh and the clear, which also forgets what else of the engine
// it resets.
import { S } from '../core/state.js';

/** Why a read kept the last status: the car answered, but gave no status this time. */
export const NOT_REPORTED = "The car didn't report its monitors this time.";

/**
 * Lands a status read: `status` as read (null: the car gave none), or `error`, the text of a read
 * that failed. A known status is kept when the read failed or gave none, and the text says why
 * it is from an earlier read; without one, the text says that the read failed.
 */
export function landStatus(status, error = null) {
  S.statusBusy = false;
  if (error !== null) S.statusError = error;
  else if (status || !S.status) Object.assign(S, { status, statusError: null });
  else S.statusError = NOT_REPORTED;
}

/**
 * Forgets what a clear of the engine's codes resets in the car: the light and monitors, the test
 * results (service 06) and the distance since codes were cleared read before it are no longer the
 * car's, and none is known until read again. A test-results read under way may have asked before
 * the clear, so it is read again once done.
 */
export function forgetEngineFacts() {
  Object.assign(S, { status: null, statusError: null, statusBusy: true, sinceClear: null });
  Object.assign(S, { monitors: null, monError: null });
  if (S.monBusy) S.monStale = true;
}
