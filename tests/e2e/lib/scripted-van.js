// The demo van in the browser preview with some of its adapter's replies scripted, as a real bus
// gives them: the tests of failed and odd reads share it.
import { untilApp, withApp } from './browser.js';

/**
 * Opens the preview, scripts the demo van's adapter and connects to it. `script` maps a command to
 * its reply lines (joined by CR), to { before } for lines ahead of the van's own answer, or to
 * { fail } for a transport that fails with that text; the van answers every other command itself.
 * setScript changes the script later.
 */
export async function openVan(preview, script = {}) {
  const w = await preview.open({ pathAndQuery: '/index.html' });
  await withApp(
    w.page,
    async (app, first) => {
      const { DemoCar, DemoTransport } = await import('/js/demo.js');
      const respond = DemoCar.prototype.respond;
      const send = DemoTransport.prototype.send;
      const scripted = (cmd) => globalThis.script[String(cmd).replace(/\s+/g, '').toUpperCase()];
      globalThis.script = first;
      DemoTransport.prototype.send = function (cmd, timeout) {
        const fail = scripted(cmd)?.fail;
        return fail ? Promise.reject(fail) : send.call(this, cmd, timeout);
      };
      DemoCar.prototype.respond = function (cmd) {
        const reply = scripted(cmd);
        if (reply === undefined) return respond.call(this, cmd);
        if (typeof reply === 'object') return `${reply.before}\r${respond.call(this, cmd)}`;
        return `${reply}\r\r>`;
      };
    },
    script,
  );
  await w.page.click('[data-act="connect"][data-kind="demo"]');
  // The first reads end with the code read: lists, or a failed reply to 03.
  await untilApp(w.page, (app) => {
    const codes = app.S.session?.log.find((e) => e.cmd === '03');
    return codes && (app.S.dtcs !== null || codes.reply.includes('ERROR'));
  });
  return w;
}

/** Replaces the van's script: commands not in `script` get the van's own answers again. */
export const setScript = (page, script) => withApp(page, (app, s) => (globalThis.script = s), script);

/**
 * Presses Refresh on Readiness and waits for the status and the test results to be read, or for a
 * page without test results. The status must be this Refresh's own: a Mode 06 read still running
 * from before may end first.
 */
export async function refresh(page) {
  // The newest exchange before the click marks where this Refresh's exchanges begin.
  await withApp(page, (app) => (globalThis.refreshMark = app.S.session.log.at(-1)));
  await page.click('[data-act="readiness"]');
  await untilApp(
    page,
    (app) => {
      const log = app.S.session.log;
      const asked = log.slice(log.indexOf(globalThis.refreshMark) + 1).some((e) => e.cmd === '0101');
      return asked && ((app.S.monitors !== null && !app.S.monBusy) || document.querySelector('.card.empty'));
    },
    null,
    20000,
  );
}
