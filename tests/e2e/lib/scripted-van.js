// The demo van in the browser preview with some of its adapter's replies scripted, as a real bus
// gives them: the tests of failed and odd reads share it.
import { untilApp, withApp } from './browser.js';

/**
 * Opens the preview, scripts the demo van's adapter and connects to it. `script` maps a command to
 * its reply lines (joined by CR), to { before } and { after } for lines ahead of and after the
 * van's own answer, to { without } for the van's own answer less the lines of that sender (these
 * three combine), to { held } for the van's own answer once the test releases the gate of that
 * name (release), to { cleared } for the van's own answer until its engine's codes are cleared
 * and those lines from then on, to { reply, clearsEngine } for those lines, the van clearing its
 * engine's codes as it answers, as an engine module's own clear does, or to { fail } for a
 * transport that fails with that text; the van answers every other command itself. A key
 * "760:1902AF" scripts the command while the request header is 760, and "6F1/12:1902AF" while
 * the header is 6F1 and the extended address 12. setScript changes the script later.
 */
export async function openVan(preview, script = {}) {
  const w = await preview.open({ pathAndQuery: '/index.html' });
  await withApp(
    w.page,
    async (app, first) => {
      const { DemoCar, DemoTransport } = await import('/js/demo.js');
      const respond = DemoCar.prototype.respond;
      const send = DemoTransport.prototype.send;
      const scripted = (car, cmd) => {
        const c = String(cmd).replace(/\s+/g, '').toUpperCase();
        const { script } = globalThis;
        return (
          (car.cea && script[`${car.header}/${car.cea}:${c}`]) ?? script[`${car.header}:${c}`] ?? script[c]
        );
      };
      globalThis.script = first;
      globalThis.gates = {};
      globalThis.gate = (name) => {
        if (!globalThis.gates[name]) {
          let open;
          globalThis.gates[name] = { reached: false, wait: new Promise((r) => (open = r)) };
          globalThis.gates[name].open = open;
        }
        return globalThis.gates[name];
      };
      DemoTransport.prototype.send = async function (cmd, timeout) {
        const reply = scripted(this.car, cmd);
        if (reply?.fail) throw reply.fail;
        if (reply?.held) {
          const gate = globalThis.gate(reply.held);
          gate.reached = true;
          await gate.wait;
        }
        return send.call(this, cmd, timeout);
      };
      DemoCar.prototype.respond = function (cmd) {
        const c = String(cmd).replace(/\s+/g, '').toUpperCase();
        // The extended address that the adapter puts ahead of each frame (ATCEA alone: none).
        if (c.startsWith('ATCEA')) this.cea = c.slice(5) || null;
        let reply = scripted(this, cmd);
        if (reply?.cleared !== undefined) reply = this.cleared ? reply.cleared : undefined;
        if (reply?.clearsEngine) {
          this.clearEngine();
          reply = reply.reply;
        }
        if (reply === undefined) return respond.call(this, cmd);
        if (typeof reply === 'string') return `${reply}\r\r>`;
        let own = respond.call(this, cmd);
        if (reply.without) {
          own = own
            .split('\r')
            .filter((line) => !line.startsWith(reply.without + ' '))
            .join('\r');
        }
        if (reply.after) own = own.replace(/\r\r>$/, `\r${reply.after}\r\r>`);
        return reply.before ? `${reply.before}\r${own}` : own;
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

/** Waits until a command scripted { held: name } has reached the van, and keeps it waiting. */
export const untilHeld = (page, name) => untilApp(page, (app, n) => globalThis.gate(n).reached, name);

/** Lets the command held at the gate `name` be answered. */
export const release = (page, name) => withApp(page, (app, n) => globalThis.gate(n).open(), name);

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
