// The Garage page: the account's vehicles shared with the phone app, the active vehicle, the
// number-plate lookup and adding or removing a vehicle. Reads and changes run one after another
// (shared/account-turns.js); each change reads the list fresh, changes only its own vehicle and
// writes the whole list back. All of it belongs to the signed-in user and is forgotten when
// another user, or nobody, is signed in; a lookup or an add belongs to its add window too.
import { S } from '../core/state.js';
import { $, esc, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { render } from '../core/frame.js';
import { closeModal, modal, toast } from '../core/overlays.js';
import { getSync, isSignedIn, lookupVehicle, putVehicles, vehicleList } from '../vexmora.js';
import { isPlainObject, textOf } from '../json-values.js';
import { sameId, setActiveVid, showActiveVehicleOf, vehicleName } from '../shared/vehicle.js';
import { readInTurn, writeInTurn } from '../shared/account-turns.js';
import { hasUsableId, isVehicle, withoutVehicle } from '../shared/garage-list.js';
import {
  buildVehicle,
  fuelName,
  lookupPlate,
  lookupYear,
  makeName,
  plateKey,
  titleCase,
} from '../shared/new-vehicle.js';

const NOT_FOUND = "We couldn't find a vehicle with that number plate.";
const SHARED_ID_CHANGED =
  'Another vehicle in your garage has the same id, and this one has changed on another device, so nothing was removed. Refresh your garage and try again.';
// The same for a vehicle without a usable id, which only its content tells apart.
const NO_ID_CHANGED =
  'This vehicle has changed on another device, so nothing was removed. Refresh your garage and try again.';

// Counts the changes of signed-in user: a read or write begun for one user shows nothing, and
// writes nothing, once another user (or nobody) is signed in.
let user = 0;

/** Whether the user for whom `since` was taken is still the one signed in. */
const sameUser = (since) => () => since === user;

/**
 * Runs `job(current)` through `inTurn` (a read's turn or a write's), where `current()` tells
 * whether the user who asked is still signed in. A job whose user has changed by its turn does
 * not run.
 */
function forThisUser(inTurn, job) {
  const current = sameUser(user);
  return inTurn(() => (current() ? job(current) : undefined));
}

// Counts the add windows opened: a lookup or an add shows its outcome only in the window it
// was asked in, and an add whose window has gone tells it in a toast.
let addWindow = 0;

/** Whether the add window `own` is still the one open. */
const addWindowOpen = (own) => own === addWindow && $('#add-reg') !== null;

/** Clears the add window's state for a new window (or none); what the last one asked lands nowhere. */
function newAddWindow() {
  addWindow += 1;
  S.addReg = '';
  S.addBusy = false;
  S.addErr = '';
  S.addResult = null;
}

/**
 * The account shown now names another user, or nobody: forgets the last user's list, its reads,
 * writes and lookups under way, its add window and removal, and shows the new one's active vehicle.
 */
function accountChanged(acc, alreadyHere) {
  user += 1;
  S.garage = null;
  S.garageBusy = false;
  S.garageErr = '';
  S.removing = null;
  if ($('#add-reg') || $('[data-act=confirm-remove]')) closeModal();
  newAddWindow();
  showActiveVehicleOf(isSignedIn(acc) ? textOf(acc.user.email) : null, alreadyHere);
}

/**
 * Loads the vehicle list once the garage's changes asked before have ended, so it is never older
 * than the list they wrote; a failure keeps the last list (or an empty one) and notes the error.
 */
function loadGarage() {
  if (S.garageBusy) return;
  S.garageBusy = true;
  S.garageErr = '';
  forThisUser(readInTurn, async (current) => {
    let list = null;
    let error = '';
    try {
      list = vehicleList(await getSync());
    } catch (e) {
      error = errText(e);
    }
    if (!current()) return;
    if (list !== null) S.garage = list;
    else if (S.garage === null) S.garage = [];
    S.garageErr = error;
    S.garageBusy = false;
    if (S.page === 'garage') render();
  });
}

/** Toggles the active vehicle: the active one becomes none, any other becomes active. */
function setActive(id) {
  setActiveVid(sameId(S.activeVid, id) ? null : id);
  render();
}

const chip = (text) => `<span class="chip">${esc(text)}</span>`;

function milesText(mileage) {
  const miles = Number(mileage);
  return Number.isFinite(miles) && miles !== 0 ? miles.toLocaleString('en-GB') + ' mi' : '';
}

// `at`: the vehicle's place in S.garage, which tells the removal which card was pressed.
function vehicleCard(v, at) {
  const active = sameId(v.id, S.activeVid);
  const badge = active ? ` <span class="badge ok">${icon('star')}Active</span>` : '';
  const chips = [];
  const fuel = textOf(v.fuel);
  const engine = textOf(v.engine);
  if (fuel && fuel !== 'Unknown') chips.push(chip(fuel));
  if (engine) chips.push(chip(engine));
  const miles = milesText(textOf(v.mileage));
  if (miles) chips.push(chip(miles));
  const details = chips.length
    ? `<div class="chips">${chips.join('')}</div>`
    : '<span class="faint">No details</span>';
  const id = esc(textOf(v.id));
  return (
    `<div class="card vcard${active ? ' active' : ''}">` +
    `<div class="vcard-top"><div><b>${esc(vehicleName(v))}</b>${badge}</div>` +
    `<span class="plate">${esc(textOf(v.registration) || '—')}</span></div>` +
    details +
    '<div class="vcard-actions">' +
    `<button class="btn sm${active ? ' ghost' : ''}" data-act="set-active" data-id="${id}">${active ? 'Active vehicle' : 'Set as active'}</button>` +
    '<span class="spacer"></span>' +
    `<button class="btn sm ghost danger" data-act="remove-vehicle" data-id="${id}" data-at="${at}" title="Remove">${icon('trash')}</button>` +
    '</div></div>'
  );
}

function pageGarage() {
  if (!isSignedIn(S.account)) {
    return (
      '<div class="card empty">' +
      icon('robot') +
      '<b>Sign in to see your garage</b>' +
      '<span>Your vehicles sync from the Vexmora phone app. Sign in on the Account page.</span>' +
      '<button class="btn primary" data-act="go" data-page="account">Go to Account</button>' +
      '</div>'
    );
  }
  if (S.garage === null) {
    if (!S.garageBusy) setTimeout(loadGarage, 0);
    return '<div class="card"><div class="row-flex"><span class="spin"></span><span>Loading your garage…</span></div></div>';
  }
  const cards = [];
  S.garage.forEach((v, at) => {
    if (isVehicle(v)) cards.push(vehicleCard(v, at));
  });
  const count = cards.length;
  const bar =
    '<div class="garage-bar">' +
    `<span class="badge">${count} vehicle${count === 1 ? '' : 's'}</span>` +
    '<span class="spacer"></span>' +
    `<button class="btn sm" data-act="garage-refresh">${icon('refresh')}Refresh</button>` +
    `<button class="btn primary" data-act="add-open">${icon('plus')}Add a vehicle</button>` +
    '</div>';
  const note = S.garageErr ? `<div class="note">${icon('info')}<span>${esc(S.garageErr)}</span></div>` : '';
  const list = count
    ? `<div class="grid g2">${cards.join('')}</div>`
    : '<div class="card empty">' +
      icon('car') +
      '<b>No vehicles yet</b>' +
      '<span>Add your van or car by its number plate — it syncs to your phone too.</span>' +
      '</div>';
  return bar + note + list;
}

/** The title of a looked-up vehicle: year, make and model, or "Vehicle". */
function foundTitle(result) {
  const parts = [result._year, makeName(result.make), titleCase(result.model)].filter((p) => p !== '');
  return parts.length ? parts.join(' ') : 'Vehicle';
}

function foundCard(result) {
  const chips = [chip(fuelName(result.fuelType))];
  const engine = textOf(result.engineSize);
  if (engine !== '') chips.push(chip(engine + 'cc'));
  for (const text of [textOf(result.primaryColour), textOf(result.registration)]) {
    if (text) chips.push(chip(text));
  }
  return `<div class="found"><b>${esc(foundTitle(result))}</b><div class="chips">${chips.join('')}</div></div>`;
}

function addModal() {
  const busy = S.addBusy ? ' disabled' : '';
  return (
    '<h2>Add a vehicle</h2>' +
    "<p>Enter a UK number plate and we'll look it up.</p>" +
    '<div class="add-row">' +
    `<input id="add-reg" class="field plate-input" placeholder="AB12 CDE" autocomplete="off" value="${esc(S.addReg)}"${busy}>` +
    `<button class="btn" data-act="add-lookup"${busy}>${S.addBusy ? '<span class="spin"></span>' : icon('scan')}Look up</button>` +
    '</div>' +
    (S.addErr ? `<div class="err">${esc(S.addErr)}</div>` : '') +
    (S.addResult ? foundCard(S.addResult) : '') +
    '<div class="actions"><button class="btn ghost" data-act="close-modal">Cancel</button>' +
    (S.addResult
      ? `<button class="btn primary" data-act="add-confirm"${busy}>${icon('plus')}Add to garage</button>`
      : '') +
    '</div>'
  );
}

/** Draws the add modal again with the current state, unless the user has closed it meanwhile. */
function refreshAddModal() {
  if ($('#add-reg')) modal(addModal());
}

async function addLookup() {
  const own = addWindow;
  const field = $('#add-reg');
  const plate = (field ? field.value : S.addReg).trim();
  S.addReg = plate;
  if (!plate) {
    S.addErr = 'Enter a number plate.';
    refreshAddModal();
    return;
  }
  S.addBusy = true;
  S.addErr = '';
  S.addResult = null;
  refreshAddModal();
  try {
    const found = (await lookupVehicle(plate))?.vehicle;
    if (own !== addWindow) return;
    if (!isPlainObject(found)) throw new Error(NOT_FOUND);
    S.addResult = { ...found, _year: lookupYear(found) };
  } catch (e) {
    if (own !== addWindow) return;
    S.addErr = errText(e);
  }
  S.addBusy = false;
  refreshAddModal();
}

// An add tells its failure in its window while that is open, else in a toast; its success closes
// its window, never one opened since.
async function addConfirm() {
  const result = S.addResult;
  if (!result) return;
  const own = addWindow;
  const reg = S.addReg;
  S.addBusy = true;
  refreshAddModal();
  await forThisUser(writeInTurn, async (current) => {
    try {
      const list = vehicleList(await getSync());
      if (!current()) return;
      const key = lookupPlate(reg, result);
      let added = list.find((v) => isVehicle(v) && plateKey(v.registration) === key);
      const duplicate = added !== undefined;
      let written = list;
      if (!duplicate) {
        added = buildVehicle(reg, result);
        written = [...list, added];
        await putVehicles(written);
        if (!current()) return;
      }
      S.garage = written;
      if (!sameId(S.activeVid, added.id)) setActiveVid(added.id);
      if (addWindowOpen(own)) closeModal();
      if (own === addWindow) S.addBusy = false;
      toast(
        duplicate ? 'That vehicle is already in your garage.' : vehicleName(added) + ' added to your garage.',
        'ok',
      );
      render();
    } catch (e) {
      if (!current()) return;
      if (own === addWindow) S.addBusy = false;
      if (!addWindowOpen(own)) {
        toast(errText(e), 'bad');
        return;
      }
      S.addErr = errText(e);
      refreshAddModal();
    }
  });
}

// The confirmation names the vehicle of the card pressed; that entry, as drawn, is what goes.
function openRemove(el) {
  const v = S.garage?.[Number(el.dataset.at)];
  if (!isVehicle(v) || textOf(v.id) !== el.dataset.id) return;
  S.removing = { vehicle: v, drawn: S.garage };
  modal(
    `<h2>Remove ${esc(vehicleName(v))}?</h2>` +
      '<p>This removes it from your garage on every device. Service history and reminders on it are removed too.</p>' +
      '<div class="actions"><button class="btn ghost" data-act="close-modal">Cancel</button>' +
      `<button class="btn danger solid" data-act="confirm-remove" data-id="${esc(el.dataset.id)}">Remove</button></div>`,
  );
}

async function confirmRemove() {
  const removing = S.removing;
  S.removing = null;
  closeModal();
  if (!removing) return;
  const shown = removing.vehicle;
  await forThisUser(writeInTurn, async (current) => {
    try {
      const read = vehicleList(await getSync());
      if (!current()) return;
      const list = withoutVehicle(read, shown, removing.drawn);
      if (list === null) throw new Error(hasUsableId(shown) ? SHARED_ID_CHANGED : NO_ID_CHANGED);
      await putVehicles(list);
      if (!current()) return;
      S.garage = list;
      if (sameId(S.activeVid, shown.id)) setActiveVid(null);
      toast('Vehicle removed.', 'ok');
      render();
    } catch (e) {
      if (current()) toast(errText(e), 'bad');
    }
  });
}

export default {
  id: 'garage',
  nav: { label: 'Garage', icon: 'robot' },
  title: 'Garage',
  subtitle: 'Your vehicles — shared with the Vexmora phone app.',
  page: pageGarage,
  offline: true,
  accountChanged,
  state: {
    garageBusy: false, // the garage is loading
    garageErr: '', // the text of the last load failure
    addReg: '', // the plate typed in the add modal
    addBusy: false, // a lookup or an add runs
    addErr: '', // the error shown in the add modal
    addResult: null, // the PlateLookup found, with _year
    removing: null, // { vehicle, drawn }: the vehicle whose removal is being confirmed, and the list it was drawn in
  },
  actions: {
    'garage-refresh'() {
      S.garage = null;
      loadGarage();
    },
    'set-active'(el) {
      setActive(el.dataset.id);
    },
    'add-open'() {
      newAddWindow();
      modal(addModal());
    },
    'add-lookup': addLookup,
    'add-confirm': addConfirm,
    'remove-vehicle': openRemove,
    'confirm-remove': confirmRemove,
  },
  inputs: {
    'add-reg'(el) {
      S.addReg = el.value;
    },
  },
};
