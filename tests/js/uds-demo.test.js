// Module scan and clear against the simulated van: a real session start-up, then the
// Ford and BMW scans and one module clear, with the adapter log checked for the restore.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from '../../app/js/elm.js';
import { DemoTransport } from '../../app/js/demo.js';
import { FORD, clearModule, rxHex, scanModules, statusInfo } from '../../app/js/uds.js';

async function demoSession() {
  const session = new Session(new DemoTransport());
  await session.init();
  return session;
}

const loggedCmds = (session) => session.log.map((e) => e.cmd);
const byRx = (rows, rx) => rows.find((r) => rxHex(r) === rx);

describe('module scan on the demo van', { concurrency: true }, () => {
  test('the Ford scan finds the answering modules and their codes', async () => {
    const session = await demoSession();
    const rows = await scanModules(session, 'ford');

    assert.deepEqual(
      rows.map((r) => r.name),
      FORD.map((m) => m.name),
    );
    assert.deepEqual(rows.filter((r) => r.present).map(rxHex), [
      '7E8',
      '768',
      '73F',
      '728',
      '72E',
      '738',
      '71E',
      '7D8',
    ]);
    for (const r of rows) assert.equal('error' in r, false, r.name);

    assert.deepEqual(
      byRx(rows, '7E8').codes.map((c) => c.code),
      ['P0401', 'P2463', 'P0299'],
    );

    const [abs] = byRx(rows, '768').codes;
    assert.deepEqual(abs, { code: 'C0035', ftb: 0x1c, status: 0x20 });
    assert.deepEqual(statusInfo(abs.status), { kinds: ['history'], active: false, warning: false });

    const body = byRx(rows, '72E').codes;
    assert.deepEqual(body, [{ code: 'U3003', ftb: 0x16, status: 0x28 }]);
    assert.deepEqual(statusInfo(body[0].status), { kinds: ['stored'], active: false, warning: false });

    for (const rx of ['73F', '728', '738', '71E', '7D8']) assert.deepEqual(byRx(rows, rx).codes, [], rx);
    assert.deepEqual(loggedCmds(session).slice(-2), ['ATCRA', 'ATSH7DF']);
  });

  test('the BMW scan finds no module and restores extended addressing too', async () => {
    const session = await demoSession();
    const rows = await scanModules(session, 'bmw');
    assert.equal(rows.length, 18);
    assert.deepEqual(
      rows.filter((r) => r.present),
      [],
    );
    assert.deepEqual(loggedCmds(session).slice(-3), ['ATCEA', 'ATCRA', 'ATSH7DF']);
  });

  test('clearing the ABS module empties it and leaves the others', async () => {
    const session = await demoSession();
    const absModule = FORD.find((m) => m.tx === 0x760);
    await clearModule(session, 'ford', absModule);
    assert.deepEqual(loggedCmds(session).slice(-5), ['ATSH760', 'ATCRA768', '14FFFFFF', 'ATCRA', 'ATSH7DF']);

    const rows = await scanModules(session, 'ford');
    assert.deepEqual(byRx(rows, '768'), { ...absModule, present: true, codes: [] });
    assert.equal(byRx(rows, '72E').codes.length, 1);
    assert.deepEqual(loggedCmds(session).slice(-2), ['ATCRA', 'ATSH7DF']);
  });

  test('OBD-II requests reach both units again after a scan', async () => {
    const session = await demoSession();
    await scanModules(session, 'ford');
    const reply = await session.request('0100', 2000);
    assert.deepEqual(
      reply.messages.map((m) => m.ecu),
      ['7E8', '7E9'],
    );
  });
});
