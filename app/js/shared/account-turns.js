// The account-server requests whose order matters, each in its turn: garage reads, garage writes,
// and sign-ins and sign-outs. A write never overtakes another, a read never lands after a write
// it is older than, and a change of signed-in user is sent only once every garage write before it
// has been answered (or has failed), so that none reaches the server after the change and is
// applied to the next account. A read still under way holds up neither the change nor the jobs
// after it: what it brings for the last user is dropped.

let last = Promise.resolve(); // the end of every job asked so far
let lastWrite = Promise.resolve(); // the end of every write and change of user asked so far

/** Runs `job()` once `after` has resolved; gives its outcome and a promise of its end. */
function queue(after, job) {
  const run = after.then(job);
  return { run, ended: run.catch(() => {}) };
}

/** A garage read: runs once every job asked before it has ended; resolves or rejects as it does. */
export function readInTurn(job) {
  const { run, ended } = queue(last, job);
  last = ended;
  return run;
}

/** A garage write: runs once every job asked before it has ended. */
export function writeInTurn(job) {
  const { run, ended } = queue(last, job);
  last = ended;
  lastWrite = ended;
  return run;
}

/**
 * A sign-in, registration or sign-out: runs once every write before it has ended. Every job after
 * it waits for it, and for nothing before it: a read before it is the last user's.
 */
export function userChangeInTurn(job) {
  const { run, ended } = queue(lastWrite, job);
  last = ended;
  lastWrite = ended;
  return run;
}
