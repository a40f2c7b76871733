// The page state `S`: one object for the page's life, which handlers and loaders write and
// `render` draws from. The fields that the frame, a shared module or more than one screen use
// are declared here, each with its owner; a field that one screen alone uses is declared in
// that screen's descriptor (`state`). `createState` adds the screens' fields once, at load, and
// seals `S`, so a write to a field that nobody declared fails at once.

/** The page state. */
export const S = {
  // Frame (core/frame.js)
  page: 'connect', // id of the page shown; changed by `go`, a connect and a disconnect

  // Connection and live polling (shared/connection.js; the Connect screen lists the ports)
  session: null, // the Session of the current connection; connected exactly when not null
  transport: null, // the transport under that session
  conn: null, // { kind, target, label, baud } of the current connection
  connecting: null, // the attempt running or failed: { kind, target, label, current, error }
  ports: null, // the last port listing (null: not listed yet)
  portsBusy: false, // a port listing runs
  values: new Map(), // PID to its latest reading
  hist: new Map(), // PID to [epoch ms, number] pairs, oldest first, 900 at most
  loop: false, // the session the running polling loop polls, or false
  paused: false, // polling paused by the user or by a car that stopped answering
  linkErrorsHeld: null, // while an update is applied: [session, error] pairs waiting for its outcome
  hz: 0, // polling cycles per second as last measured (0: not measured, or no loop polls)
  status: null, // MonitorStatus of the last PID 01 read
  statusError: null, // text of the last PID 01 read that failed or gave no status, or null
  statusBusy: false, // a PID 01 read is due or runs with no status known: after a connect, or a clear
  info: null, // VehicleInfo of the service 09 reads, their failures in `errors` (null: not read yet)
  odo: null, // odometer in km (PID A6)
  fuelType: null, // fuel type number (PID 51)
  fuelTypeError: null, // text of the failed read of PID 51, or null
  sinceClear: null, // km since the codes were cleared (PID 31)
  firstCodesError: null, // the first reads' failed code read, until the Fault codes page reads codes

  // Live data (screens/live.js): the recording that the polling loop adds rows to, the last one
  // stopped (saved by shared/save-recording.js), and the picker's search text, which the
  // frame's `go` empties
  rec: null, // the running Recording
  lastRec: null, // the last stopped Recording, kept for a later export
  unsavedRecs: [], // stopped Recordings whose save failed, until saved again or discarded
  recSaving: null, // while stopped recordings' saves run: a Promise of their joint outcome
  closing: false, // while a close of the window saves the recordings (no new one starts then)
  search: '',

  // Fault codes (screens/codes.js): the lists that the merged code list (shared/codes.js), the
  // chrome's badge, the Overview and the first reads after a connect use
  dtcs: null, // DtcLists of the last code read
  modules: null, // ModuleResult list of the last module scan (merged into the code list)
  scanMake: 'auto', // the make chosen for the module scan ("auto": from the VIN)
  dtcBusy: false, // a code scan runs (live polling waits meanwhile)
  scannedAt: null, // epoch ms of the last code read
  openCode: null, // key of the open code card

  // Updates (shared/updates.js): read at start, shown on the Settings page
  update: { info: null, pending: null, checking: false, msg: '' },

  // Account (screens/account.js): whether the user is signed in, for the Garage and the titles
  account: null, // the last Account loaded (null: not loaded yet)

  // Garage (screens/garage.js; shared/vehicle.js): the active vehicle that other screens
  // tailor themselves to
  garage: null, // the vehicle list last read or written (null: not loaded in this run)
  activeVid: null, // id of the signed-in account's active vehicle, restored once the account is known
};

/**
 * Adds each screen's own fields (its descriptor's `state`, start values) to S and seals it.
 * A field declared twice is a fault in the screens, reported at once.
 */
export function createState(screens) {
  for (const screen of screens) {
    for (const [field, start] of Object.entries(screen.state ?? {})) {
      if (Object.hasOwn(S, field)) throw new Error(`S.${field} is declared twice (screen ${screen.id})`);
      S[field] = start;
    }
  }
  Object.seal(S);
}
