// A whole diagnostic session on the demo van through the real Session: start-up, live values,
// vehicle information, codes, freeze frame, readiness, Mode 06, the Ford modules and a clear.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from '../../app/js/elm.js';
import { DemoTransport, DEMO_VIN } from '../../app/js/demo.js';
import { scaleMonitor } from '../../app/js/obd.js';

const complete = (status) => status.monitors.filter((m) => m.complete).length;

test('a full session over DemoTransport', async (t) => {
  const transport = new DemoTransport();
  const session = new Session(transport);
  const steps = [];

  await t.test('start-up finds CAN 11-bit 500k, both units and 33 live readings', async () => {
    await session.init((key) => steps.push(key));
    assert.deepEqual(steps, ['reset', 'search', 'pids', 'done']);
    assert.equal(session.ident, 'ELM327 v2.3');
    assert.equal(session.proto, '6');
    assert.equal(session.protocolName, 'CAN 11-bit 500k');
    assert.deepEqual(session.ecus, ['7E8', '7E9']);
    assert.equal(session.livePids().length, 33);
    assert.ok(session.voltage === 14.2 || session.voltage === 14.3, String(session.voltage));
  });

  await t.test('live readings decode, several PIDs per request', async () => {
    const before = session.log.length;
    const values = await session.readPids(session.livePids());
    assert.equal(values.size, 33);
    assert.equal(session.log.length - before, 6);
    assert.equal(values.get(0xa6).value, 118642);
    assert.equal(values.get(0x51).text, 'Diesel');
    assert.deepEqual(Object.keys(values.get(0x70).parts), ['Actual', 'Wanted']);
    assert.equal(values.get(0x7a).parts.Outlet, 103);
  });

  await t.test('vehicle information: the VIN, calibration IDs, CVN and unit names', async () => {
    const info = await session.readVehicleInfo();
    assert.equal(info.vin, DEMO_VIN);
    assert.deepEqual(info.calIds, [
      { ecu: '7E8', value: 'KK31-12A650-DB' },
      { ecu: '7E9', value: 'JK21-14C337-AC' },
    ]);
    assert.deepEqual(info.cvns, [{ ecu: '7E8', value: '6B1EC20F' }]);
    assert.deepEqual(info.ecuNames, [
      { ecu: '7E8', value: 'ECM-EngineControl' },
      { ecu: '7E9', value: 'TCM-TransmissionCtrl' },
    ]);
  });

  await t.test('the three code lists', async () => {
    const seen = [];
    const lists = await session.readDtcs((k) => seen.push(k));
    assert.deepEqual(seen, ['stored', 'pending', 'permanent']);
    assert.deepEqual(lists, {
      stored: [
        { code: 'P0401', ecu: '7E8' },
        { code: 'P2463', ecu: '7E8' },
      ],
      pending: [{ code: 'P0299', ecu: '7E8' }],
      permanent: [{ code: 'P0401', ecu: '7E8' }],
    });
  });

  await t.test('the freeze frame of P0401', async () => {
    const frame = await session.readFreezeFrame();
    assert.equal(frame.code, 'P0401');
    assert.equal(frame.ecu, '7E8');
    assert.deepEqual([...frame.values.keys()], [0x04, 0x05, 0x0b, 0x0c, 0x0d]);
    assert.equal(frame.values.get(0x0c).value, 2210);
    assert.equal(frame.values.get(0x0d).value, 61);
    assert.equal(frame.values.get(0x05).value, 86);
    assert.equal(frame.values.get(0x0b).value, 162);
    assert.ok(Math.abs(frame.values.get(0x04).value - 71) < 0.5);
  });

  await t.test('readiness: 7 of 9 monitors complete', async () => {
    const status = await session.readStatus();
    assert.equal(status.ecu, '7E8');
    assert.equal(status.mil, true);
    assert.equal(status.dtcCount, 2);
    assert.equal(status.diesel, true);
    assert.equal(status.monitors.length, 9);
    assert.equal(complete(status), 7);
  });

  await t.test('Mode 06: six tests, every one passing', async () => {
    const records = await session.readMonitors();
    assert.deepEqual(
      records.map((r) => [r.ecu, r.mid, r.tid]),
      [
        ['7E8', 1, 1],
        ['7E8', 1, 7],
        ['7E8', 5, 1],
        ['7E8', 5, 7],
        ['7E8', 0x21, 0x80],
        ['7E8', 0x31, 1],
      ],
    );
    assert.ok(records.map(scaleMonitor).every((r) => r.pass));
  });

  await t.test('the Ford modules answer on their own ids; none under the BMW header', async () => {
    const answers = await session.exclusive(async (io) => {
      const out = {};
      try {
        for (const tx of ['7E0', '760', '737', '720', '726', '730', '716', '7D0', '6F1']) {
          await io.raw(`ATSH${tx}`, 1000);
          out[tx] = (await io.raw('1902AF', 1500)).replace(/\r\r>$/, '').split('\r');
        }
      } finally {
        await io.raw('ATSH7DF', 1000);
      }
      return out;
    });
    assert.deepEqual(answers, {
      '7E0': ['7E8 10 0F 59 02 FF 04 01 00', '7E8 21 AB 24 63 00 AF 02 99', '7E8 22 00 24 AA AA AA AA AA'],
      760: ['768 07 59 02 FF 40 35 1C 20'],
      737: ['73F 03 59 02 FF AA AA AA AA'],
      720: ['728 03 59 02 FF AA AA AA AA'],
      726: ['72E 07 59 02 FF F0 03 16 28'],
      730: ['738 03 59 02 FF AA AA AA AA'],
      716: ['71E 03 59 02 FF AA AA AA AA'],
      '7D0': ['7D8 03 59 02 FF AA AA AA AA'],
      '6F1': ['NO DATA'],
    });
  });

  await t.test('a clear empties the codes and leaves 5 of 9 monitors not ready', async () => {
    await session.clearDtcs();
    const lists = await session.readDtcs();
    assert.deepEqual(lists, { stored: [], pending: [], permanent: [{ code: 'P0401', ecu: '7E8' }] });
    const status = await session.readStatus();
    assert.equal(status.mil, false);
    assert.equal(status.dtcCount, 0);
    assert.equal(status.monitors.length - complete(status), 5);
    assert.deepEqual(
      status.monitors.filter((m) => !m.complete).map((m) => m.name),
      [
        'NMHC catalyst',
        'Boost pressure',
        'Exhaust gas sensor',
        'Particulate filter (DPF)',
        'EGR / VVT system',
      ],
    );
    assert.equal(await session.readFreezeFrame(), null);
  });

  await transport.close();
});
