// The Account page: sign-in and registration, the signed-in account with sign-out, the site
// pages; and the account load at page start, on the page and when the window regains focus.
// When the account shown changes to another user, or to nobody, the screens forget the last one's.
// A sign-in or sign-out waits for the garage's writes before it (shared/account-turns.js).
import { S } from '../core/state.js';
import { $, esc, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { changeSignedInUser, render } from '../core/frame.js';
import { toast } from '../core/overlays.js';
import { GENERIC_ERROR, isSignedIn, login, logout, me, openSite, register } from '../vexmora.js';
import { textOf } from '../json-values.js';
import { userChangeInTurn } from '../shared/account-turns.js';

const EMPTY_FIELDS = 'Enter your email and password.';

// Counts completed sign-ins and sign-outs, so a load that was already under way cannot put back
// the account from before them.
let authChanges = 0;

// The user that what the page holds of an account belongs to (the garage list, its writes, the
// active vehicle): undefined until an account is known in this run, '' for nobody signed in,
// else "user:" and the e-mail.
let holder;

const userOf = (acc) => (isSignedIn(acc) ? 'user:' + textOf(acc.user.email) : '');

/**
 * Shows `acc` as the account, as a load, a sign-in or a sign-out answered it. When it names
 * another user than before, nobody included, or is the first account known in this run, every
 * screen turns to it: what they held of the last one is forgotten, and the new one's is shown.
 */
function showAccount(acc, loaded = false) {
  const user = userOf(acc);
  if (holder !== user) {
    holder = user;
    changeSignedInUser(acc, loaded && authChanges === 0);
  }
  S.account = acc;
}

/** Loads the account (the first request registers the device); one load at a time. */
export async function loadAccount() {
  if (S.accountBusy) return;
  S.accountBusy = true;
  const changes = authChanges;
  try {
    const account = await me();
    if (changes === authChanges) showAccount(account, true);
  } catch (e) {
    if (S.account === null) S.account = { user: null };
    if (S.page === 'account') toast(errText(e), 'bad');
  }
  S.accountBusy = false;
  if (S.page === 'account') render();
}

function onFocus() {
  if (S.page === 'account' && isSignedIn(S.account)) loadAccount();
}

/** The sign-in or registration form, beside what an account brings. */
function accountSignIn() {
  const registering = S.authMode === 'register';
  const busy = S.authPending ? ' disabled' : '';
  const label = registering ? 'Create account' : 'Sign in';
  const toggle = registering
    ? 'Already have an account? <button class="link" data-act="auth-toggle">Sign in</button>'
    : 'Don\'t have an account? <button class="link" data-act="auth-toggle">Create one</button>';
  const placeholder = registering ? ' placeholder="At least 8 characters"' : '';
  return (
    '<div class="grid g2">' +
    '<div class="card auth">' +
    `<h2>${registering ? 'Create your Vexmora account' : 'Sign in to Vexmora'}</h2>` +
    '<p class="muted">One account for your phone and this computer: your garage and the AI assistant, everywhere.</p>' +
    '<label class="fld"><span>Email</span>' +
    `<input id="auth-email" class="field" type="email" autocomplete="username" value="${esc(S.authEmail)}" placeholder="you@example.com"></label>` +
    '<label class="fld"><span>Password</span>' +
    `<input id="auth-pass" class="field" type="password" autocomplete="${registering ? 'new-password' : 'current-password'}"${placeholder}></label>` +
    (S.authErr ? `<div class="err">${esc(S.authErr)}</div>` : '') +
    `<button class="btn primary big" data-act="auth-submit"${busy}>${S.authPending ? '<span class="spin"></span>' : ''}${label}</button>` +
    `<p class="hint">${toggle}</p>` +
    '<p class="hint">By continuing you agree to the <button class="link" data-act="terms">Terms</button> and ' +
    '<button class="link" data-act="privacy">Privacy Policy</button>.</p>' +
    '</div>' +
    '<div class="card"><h2>With an account</h2><ul class="benefit-list">' +
    `<li>${icon('check')}Your garage and history sync from the phone app</li>` +
    `<li>${icon('check')}The AI mechanic assistant</li>` +
    '</ul></div>' +
    '</div>'
  );
}

function settingRow(label, under, button) {
  const line = under ? `<span>${esc(under)}</span>` : '';
  return `<div class="set-row"><div><b>${esc(label)}</b>${line}</div>${button}</div>`;
}

/** The signed-in account: who, and the account's settings rows. */
function accountSignedIn(acc) {
  const email = textOf(acc?.user?.email);
  return (
    '<div class="stack account-view">' +
    '<div class="plan-hero"><div class="plan-head"><div class="l">' +
    `<div class="hint">Signed in as</div><b class="account-email">${email ? esc(email) : 'Your account'}</b>` +
    '</div></div></div>' +
    '<div class="card"><h2>Account</h2>' +
    settingRow('Terms of Service', '', '<button class="btn sm" data-act="terms">Open</button>') +
    settingRow('Privacy Policy', '', '<button class="btn sm" data-act="privacy">Open</button>') +
    settingRow(
      'Refresh',
      '',
      `<button class="btn sm" data-act="account-refresh">${icon('refresh')}Refresh</button>`,
    ) +
    settingRow(
      'Sign out',
      'On this computer',
      `<button class="btn sm ghost" data-act="signout"${S.authPending ? ' disabled' : ''}>` +
        `${S.authPending ? '<span class="spin"></span>' : icon('logout')}Sign out</button>`,
    ) +
    '</div></div>'
  );
}

function pageAccount() {
  if (S.account === null) {
    if (!S.accountBusy) setTimeout(loadAccount, 0);
    return '<div class="card auth"><div class="row-flex"><span class="spin"></span><span>Loading your Vexmora account…</span></div></div>';
  }
  return isSignedIn(S.account) ? accountSignedIn(S.account) : accountSignIn();
}

async function submit() {
  const email = ($('#auth-email')?.value ?? S.authEmail).trim();
  const password = $('#auth-pass')?.value ?? '';
  S.authEmail = email;
  if (!email || !password) {
    S.authErr = EMPTY_FIELDS;
    render();
    return;
  }
  S.authPending = true;
  S.authErr = '';
  render();
  const registering = S.authMode === 'register';
  let account;
  try {
    account = await changeAccount(() => (registering ? register(email, password) : login(email, password)));
  } catch (e) {
    S.authPending = false;
    S.authErr = errText(e);
    render();
    return;
  }
  S.authPending = false;
  if (isSignedIn(account)) {
    S.authErr = '';
    S.authEmail = '';
    toast('Signed in as ' + (textOf(account.user.email) || 'your account') + '.', 'ok');
  } else {
    // An answer without a user signed nobody in: the form stays, with the typed e-mail.
    S.authErr = GENERIC_ERROR;
  }
  render();
}

/**
 * Sends a sign-in, registration or sign-out (`request`) once the garage's writes before it have
 * ended, and shows the account it answers before any garage request after it starts.
 */
function changeAccount(request) {
  return userChangeInTurn(async () => {
    const account = await request();
    authChanges += 1;
    showAccount(account);
    return account;
  });
}

// A sign-out the server did not confirm leaves the account as it was: the device may still be
// linked, and the next load would sign the user back in without a word.
async function signOut() {
  if (S.authPending) return;
  S.authPending = true;
  render();
  try {
    await changeAccount(logout);
    toast('Signed out.', 'ok');
  } catch (e) {
    toast(errText(e), 'bad');
  }
  S.authPending = false;
  render();
}

export default {
  id: 'account',
  nav: { label: 'Account', icon: 'user' },
  title: 'Account',
  subtitle: () =>
    isSignedIn(S.account) ? 'Your Vexmora account.' : 'Sign in to sync your garage and use the AI assistant.',
  page: pageAccount,
  offline: true,
  centred: true,
  state: {
    accountBusy: false, // the account is loading
    authMode: 'signin', // "signin" or "register"
    authEmail: '', // the e-mail field's text (the password is never kept)
    authErr: '', // the message under the form's fields
    authPending: false, // a sign-in, registration or sign-out runs (or waits for its turn)
  },
  actions: {
    'auth-toggle'() {
      S.authMode = S.authMode === 'register' ? 'signin' : 'register';
      S.authErr = '';
      render();
    },
    'auth-submit': submit,
    signout: signOut,
    'account-refresh'() {
      loadAccount();
    },
    terms() {
      openSite('/terms');
    },
    privacy() {
      openSite('/privacy');
    },
  },
  inputs: {
    'auth-email'(el) {
      S.authEmail = el.value;
    },
  },
  listeners: { focus: onFocus },
};
