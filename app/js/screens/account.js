// The Account page: sign-in, registration and the signed-in account. Still to be built: the page
// is empty; the account load at start and the reload on window focus are placeholders.
import { S } from '../core/state.js';

/** Whether the loaded account is signed in. */
function accountSignedIn() {
  return Boolean(S.account && S.account.user);
}

/** Loads the account (registering the device on first use). */
export function loadAccount() {}

/** Window focus listener (reloads a signed-in account on the Account page). */
function onFocus() {}

function pageAccount() {
  return '';
}

export default {
  id: 'account',
  nav: { label: 'Account', icon: 'user' },
  title: 'Account',
  subtitle: () =>
    accountSignedIn() ? 'Your Vexmora account.' : 'Sign in to sync your garage and use the AI assistant.',
  page: pageAccount,
  offline: true,
  centred: true,
  state: {
    account: null, // the loaded Account
    accountBusy: false, // the account is loading
    authMode: 'signin', // "signin" or "register"
    authEmail: '', // the e-mail field's text
    authErr: '', // the last sign-in or registration failure
    authPending: false, // a sign-in or registration runs
  },
  inputs: {
    'auth-email'(el) {
      S.authEmail = el.value;
    },
  },
  listeners: { focus: onFocus },
};
