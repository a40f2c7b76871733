// The AI assistant page: a chat tailored to the active vehicle. Still to be built: the page is
// empty; the conversation is restored at start.
import { S } from '../core/state.js';
import { parseJson } from '../storage.js';
import { activeVehicle, vehicleName } from '../shared/vehicle.js';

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

/** Document key-down listener (Enter in the chat composer). */
function onKeydown(ev) {}

function pageAssistant() {
  return '';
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
    chatBusy: false, // a question is being answered
    chatErr: '', // the last failure
    chatDraft: '', // the composer's text
  },
  inputs: {
    'chat-input'(el) {
      S.chatDraft = el.value;
    },
  },
  listeners: { keydown: onKeydown },
};
