// The Connect page: the serial ports the loader lists, a WiFi address and the demo van. The
// connect flow itself is shared/connection.js.
import { isNative, call } from '../native.js';
import { S } from '../core/state.js';
import { $, esc, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { toast } from '../core/overlays.js';
import { connect, disconnect } from '../shared/connection.js';

function portButton(p) {
  const bt = p.kind === 'bluetooth';
  const likely = p.likely ? ' likely' : '';
  const badge = p.likely ? '<span class="badge ok">OBD adapter</span>' : '';
  return (
    `<button class="port${likely}" data-act="connect" data-kind="serial" data-target="${esc(p.name)}" data-label="${esc(p.label)}">` +
    `<span class="opt-icon${bt ? ' blue' : ''}">${icon(bt ? 'bluetooth' : 'usb')}</span>` +
    `<span class="meta"><b>${esc(p.label)}</b><span>${esc(p.name)}</span></span>${badge}</button>`
  );
}

function portsBody() {
  if (!isNative) {
    return `<div class="note">${icon('info')}<span>Real adapters work in the Tarrowind Diagnostics app. This preview can only run the demo van.</span></div>`;
  }
  if (S.ports === null || S.portsBusy) {
    return '<div class="row-flex muted"><span class="spin"></span><span>Looking for adapters…</span></div>';
  }
  if (S.ports.length === 0) {
    return (
      '<div class="empty sm"><b>No adapters found</b>' +
      "<span>Plug a USB adapter in, or pair a Bluetooth adapter in your computer's settings first, then refresh.</span></div>"
    );
  }
  return `<div class="ports">${S.ports.map(portButton).join('')}</div>`;
}

function optHead(iconName, tone, title, line, extra = '') {
  return (
    `<div class="opt-head"><span class="opt-icon${tone}">${icon(iconName)}</span>` +
    `<div class="spacer"><b>${esc(title)}</b><span>${esc(line)}</span></div>${extra}</div>`
  );
}

/** The Connect page: a hero and the three ways to connect. */
function pageConnect() {
  const refresh = isNative
    ? `<button class="btn ghost sm" data-act="ports" title="Refresh">${icon('refresh')}</button>`
    : '';
  const off = isNative ? '' : ' disabled';
  const hero =
    '<div class="hero"><h2>Let\'s see what your car is saying.</h2>' +
    '<p class="muted">Vexmora reads live engine data, fault codes and emissions tests from any petrol car since 2001 and diesel since 2004, through a standard OBD adapter.</p>' +
    '<div class="steps"><span><b class="n">1</b>Plug in under the dash</span><span><b class="n">2</b>Ignition on</span><span><b class="n">3</b>Connect</span></div></div>';
  const usb = `<div class="card opt">${optHead('usb', '', 'USB or Bluetooth', 'OBDLink, ELM327 and compatible adapters.', refresh)}${portsBody()}</div>`;
  const wifi =
    `<div class="card opt">${optHead('wifi', ' blue', 'WiFi adapter', "Join the adapter's WiFi network first.")}` +
    `<input id="wifi" class="field mono" spellcheck="false" autocomplete="off" value="${esc(S.wifi)}"${off}>` +
    `<button class="btn" data-act="connect-wifi"${off}>${icon('wifi')}Connect over WiFi</button>` +
    '<p class="hint">Most WiFi adapters use 192.168.0.10, port 35000.</p></div>';
  const demo =
    `<div class="card opt">${optHead('van', ' violet', 'Demo van', 'No car needed.')}` +
    '<p class="muted">Try every screen with a simulated 2019 diesel van: live gauges, DPF readings, real-style fault codes and readiness tests.</p>' +
    `<button class="btn primary" data-act="connect" data-kind="demo" data-label="Demo van">${icon('play')}Start the demo</button></div>`;
  return `${hero}<div class="grid g3 connect-opts">${usb}${wifi}${demo}</div>`;
}

/** Lists the serial ports into S.ports; a failure shows a toast and counts as an empty list. */
async function loadPorts() {
  if (S.portsBusy) return;
  S.portsBusy = true;
  redrawConnect();
  try {
    const list = await call('adapter_ports');
    S.ports = Array.isArray(list) ? list : [];
  } catch (e) {
    S.ports = [];
    toast(errText(e), 'bad');
  }
  S.portsBusy = false;
  redrawConnect();
}

/** Redraws the Connect page's content when it is shown. */
function redrawConnect() {
  if (S.page === 'connect') $('#page').innerHTML = pageConnect();
}

export default {
  id: 'connect',
  nav: { label: 'Connect', icon: 'plug', untilConnected: true },
  title: 'Connect your vehicle',
  subtitle: 'Plug in, switch the ignition on, then pick your adapter.',
  page: pageConnect,
  offline: true,
  centred: true,
  state: {
    wifi: '192.168.0.10:35000', // the WiFi address field's text; trimmed when connecting
  },
  afterRender() {
    if (S.ports === null && !S.portsBusy && isNative) loadPorts();
  },
  actions: {
    ports() {
      loadPorts();
    },
    connect(el) {
      connect(el.dataset.kind, el.dataset.target ?? '', el.dataset.label);
    },
    'connect-wifi'() {
      S.wifi = ($('#wifi')?.value ?? S.wifi).trim();
      connect('wifi', S.wifi, 'WiFi adapter ' + S.wifi);
    },
    retry() {
      const c = S.connecting;
      if (c) connect(c.kind, c.target, c.label);
    },
    disconnect() {
      disconnect();
    },
  },
  inputs: {
    wifi(el) {
      S.wifi = el.value;
    },
  },
};
