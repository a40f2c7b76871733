// The Garage page: the account's vehicles and the number-plate lookup. Still to be built: the
// page is empty. The active vehicle is shared (shared/vehicle.js; S.garage and S.activeVid).
import { S } from '../core/state.js';

function pageGarage() {
  return '';
}

export default {
  id: 'garage',
  nav: { label: 'Garage', icon: 'robot' },
  title: 'Garage',
  subtitle: 'Your vehicles — shared with the Vexmora phone app.',
  page: pageGarage,
  offline: true,
  state: {
    garageBusy: false, // the garage is loading or saving
    garageErr: '', // the last garage failure
    addReg: '', // the number plate typed in the add-a-vehicle modal
    addBusy: false, // a lookup or an add runs
    addErr: '', // the last lookup or add failure
    addResult: null, // the looked-up vehicle
  },
  inputs: {
    'add-reg'(el) {
      S.addReg = el.value;
    },
  },
};
