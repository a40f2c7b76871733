// The turns of the garage's reads and writes and of sign-ins and sign-outs: which waits for which.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readInTurn, userChangeInTurn, writeInTurn } from '../../app/js/shared/account-turns.js';

const KINDS = { read: readInTurn, write: writeInTurn, user: userChangeInTurn };

/** Asks a job of `kind` that records when it starts and ends only when `finish()` is called. */
function ask(kind, log) {
  let finish;
  const job = KINDS[kind](() => {
    log.push(kind + ' starts');
    return new Promise((resolve, reject) => {
      finish = (fail) => {
        log.push(kind + ' ends');
        if (fail) reject(new Error(kind + ' failed'));
        else resolve(kind);
      };
    });
  });
  job.catch(() => {});
  return { job, finish: (fail) => finish(fail) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('each job waits for the ones it must, and only for those', async () => {
  // [first, second, whether the second starts while the first runs]
  for (const [first, second, overlaps] of [
    ['write', 'write', false],
    ['write', 'read', false],
    ['read', 'write', false],
    ['read', 'read', false],
    ['write', 'user', false],
    ['user', 'write', false],
    ['user', 'read', false],
    ['user', 'user', false],
    ['read', 'user', true],
  ]) {
    const log = [];
    const a = ask(first, log);
    const b = ask(second, log);
    await settle();
    assert.deepEqual(
      log,
      overlaps ? [first + ' starts', second + ' starts'] : [first + ' starts'],
      `${first}, ${second}`,
    );
    a.finish(true); // a failure does not stop the queue
    await settle();
    if (!overlaps) assert.equal(log.at(-1), second + ' starts', `${first}, ${second}`);
    b.finish();
    await assert.rejects(a.job);
    assert.equal(await b.job, second);
  }
});

test('a change of user waits for the writes before it; the jobs after it wait for it, not for a read before it', async () => {
  const log = [];
  const write = ask('write', log);
  const read = ask('read', log);
  const user = ask('user', log);
  const next = ask('write', log);
  await settle();
  write.finish();
  await settle();
  assert.deepEqual(log, ['write starts', 'write ends', 'read starts', 'user starts']);
  user.finish();
  await settle();
  assert.deepEqual(log.slice(-2), ['user ends', 'write starts']);
  next.finish();
  read.finish();
  await next.job;
  await read.job;
});
