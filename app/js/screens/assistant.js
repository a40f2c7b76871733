// The AI assistant page: a chat with the account server's AI mechanic about the active vehicle.
// The conversation is kept on this computer (the last 40 messages in "vmr.chat").
import { S } from '../core/state.js';
import { $, esc, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { render } from '../core/frame.js';
import { STORAGE_KEYS, parseJson, writeEntry } from '../storage.js';
import { activeVehicle, vehicleName } from '../shared/vehicle.js';
import { ai } from '../vexmora.js';
import { textOf } from '../json-values.js';

export const INSTRUCTION =
  'You are the Vexmora AI mechanic assistant. Give clear, practical, concise help about cars and OBD-II ' +
  'diagnostics for a UK vehicle owner, in plain English. Keep answers focused. If something affects safety, ' +
  'say so plainly. You are not a substitute for a professional inspection.';
const OPENING_REPLY = 'Understood — how can I help with your vehicle?';

export const SUGGESTIONS = [
  'Why is my DPF light on?',
  'What does fault code P0401 mean?',
  'My van is juddering at idle — what could it be?',
  'How often should I change the oil?',
];

const STORED_MESSAGES = 40;
const SENT_MESSAGES = 16;

/** The stored chat: only well-formed messages survive; anything else gives an empty list. */
export function parseChat(text) {
  const list = parseJson(text);
  if (!Array.isArray(list)) return [];
  return list.filter(
    (m) =>
      m &&
      typeof m === 'object' &&
      (m.role === 'user' || m.role === 'assistant') &&
      typeof m.text === 'string',
  );
}

/** " The user's vehicle is a …." for the active vehicle, or '' without one. */
export function vehicleSentence(v) {
  if (!v) return '';
  let sentence = " The user's vehicle is a " + vehicleName(v);
  const fuel = textOf(v.fuel);
  const engine = textOf(v.engine);
  if (fuel && fuel !== 'Unknown') sentence += ', ' + fuel;
  if (engine) sentence += ', ' + engine;
  const miles = Number(textOf(v.mileage));
  if (Number.isFinite(miles) && miles !== 0) sentence += ', ' + miles.toLocaleString('en-GB') + ' miles';
  return sentence + '.';
}

/** The `contents` of a question: the instruction, its acknowledgement, then the last 16 messages. */
export function buildAiContents(chat = S.chat, vehicle = activeVehicle()) {
  const turn = (role, text) => ({ role, parts: [{ text }] });
  return [
    turn('user', INSTRUCTION + vehicleSentence(vehicle)),
    turn('model', OPENING_REPLY),
    ...chat.slice(-SENT_MESSAGES).map((m) => turn(m.role === 'assistant' ? 'model' : 'user', m.text)),
  ];
}

/** A message's text as markup: escaped first, then **bold** runs and line breaks, nothing else. */
export function chatMarkup(text) {
  return esc(text)
    .replace(/\*\*([^*]+)\*\*/g, '<b>$1</b>')
    .replace(/\r\n|\r|\n/g, '<br>');
}

function chatBubble(m) {
  const body = `<div class="btext">${chatMarkup(m.text)}</div>`;
  if (m.role === 'user') return `<div class="bubble me">${body}</div>`;
  const avatar = m.role === 'assistant' ? `<span class="asst-avatar">${icon('robot')}</span>` : '';
  return `<div class="bubble bot">${avatar}${body}</div>`;
}

/** Keeps the last 40 messages for later runs (the list in memory is not cut). */
function saveChat() {
  writeEntry(STORAGE_KEYS.chat, JSON.stringify(S.chat.slice(-STORED_MESSAGES)));
}

function scrollChat() {
  requestAnimationFrame(() => {
    const el = $('#chat-scroll');
    if (el) el.scrollTop = el.scrollHeight;
  });
}

/** Asks one question; one at a time. A failure stays under the messages, the question in the chat. */
async function sendChat(text) {
  if (!text || S.chatBusy) return;
  S.chat.push({ role: 'user', text });
  S.chatDraft = '';
  S.chatErr = '';
  S.chatBusy = true;
  saveChat();
  render();
  scrollChat();
  try {
    const reply = await ai(buildAiContents());
    S.chat.push({ role: 'assistant', text: textOf(reply?.text) });
  } catch (e) {
    S.chatErr = errText(e);
  }
  S.chatBusy = false;
  saveChat();
  render();
  scrollChat();
}

function emptyChat() {
  const chips = SUGGESTIONS.map(
    (q) => `<button class="chip-btn" data-act="chat-suggest" data-q="${esc(q)}">${esc(q)}</button>`,
  ).join('');
  return (
    '<div class="chat-empty">' +
    `<span class="asst-avatar">${icon('robot')}</span>` +
    '<b>Your AI mechanic</b>' +
    '<p class="muted">Ask anything about your car — faults, warning lights, servicing, what a noise might be.</p>' +
    `<div class="suggest">${chips}</div>` +
    '</div>'
  );
}

function pageAssistant() {
  const v = activeVehicle();
  const vehiclePill = v
    ? `<span class="pill on"><span class="dot"></span>${esc(vehicleName(v))}</span>`
    : `<button class="pill" data-act="go" data-page="garage">${icon('car')}Pick a vehicle</button>`;
  const clear = S.chat.length ? '<button class="btn ghost sm" data-act="chat-clear">Clear</button>' : '';
  const typing = S.chatBusy
    ? `<div class="bubble bot"><span class="asst-avatar">${icon('robot')}</span>` +
      '<div class="btext typing"><span></span><span></span><span></span></div></div>'
    : '';
  const failure = S.chatErr
    ? `<div class="chat-err">${icon('info')}<span>${esc(S.chatErr)}</span></div>`
    : '';
  const busy = S.chatBusy ? ' disabled' : '';
  return (
    '<div class="assistant">' +
    `<div class="asst-head">${vehiclePill}<span class="spacer"></span>${clear}</div>` +
    `<div class="chat" id="chat-scroll">${S.chat.length ? S.chat.map(chatBubble).join('') : emptyChat()}${typing}${failure}</div>` +
    '<div class="composer">' +
    `<input id="chat-input" class="field" placeholder="Ask about your car…" autocomplete="off" value="${esc(S.chatDraft)}"${busy}>` +
    `<button class="btn primary" data-act="chat-send" title="Send"${busy}>${icon('send')}</button>` +
    '</div>' +
    `<div class="asst-note">${icon('info')}<span>The assistant can be wrong — always double-check before acting on your vehicle.</span></div>` +
    '</div>'
  );
}

/** Enter in the composer asks the question (modifier keys are not looked at). */
function onKeydown(ev) {
  if (ev.key !== 'Enter' || ev.target?.id !== 'chat-input' || S.chatBusy) return;
  ev.preventDefault();
  sendChat(ev.target.value.trim());
}

export default {
  id: 'assistant',
  nav: { label: 'Assistant', icon: 'sparkle' },
  title: 'AI assistant',
  subtitle() {
    const v = activeVehicle();
    return v
      ? 'Answers tailored to ' + vehicleName(v) + '.'
      : 'Your AI mechanic. Pick a vehicle in Garage for tailored answers.';
  },
  page: pageAssistant,
  offline: true,
  state: {
    chat: [], // the conversation, oldest first; restored at start
    chatBusy: false, // an answer is awaited
    chatErr: '', // the text of the last failed request
    chatDraft: '', // the composer's text
  },
  actions: {
    'chat-send'() {
      sendChat(($('#chat-input')?.value ?? '').trim());
    },
    'chat-suggest'(el) {
      sendChat(el.dataset.q);
    },
    'chat-clear'() {
      S.chat = [];
      S.chatErr = '';
      saveChat();
      render();
    },
  },
  inputs: {
    'chat-input'(el) {
      S.chatDraft = el.value;
    },
  },
  listeners: { keydown: onKeydown },
};
