// The Fault codes page: stored, pending and permanent codes and the module scan. Still to be
// built: the page is empty, and only the navigation badge and the top-bar button stand.
import { S } from '../core/state.js';
import { icon } from '../core/icons.js';
import { badgeCount } from '../shared/codes.js';

function pageCodes() {
  return '';
}

export default {
  id: 'codes',
  nav: { label: 'Fault codes', icon: 'alert', badge: () => badgeCount(S) },
  title: 'Fault codes',
  subtitle: 'Stored, pending and permanent codes in plain English.',
  page: pageCodes,
  redrawOnFirstReads: true,
  topActions: () =>
    `<button class="btn" data-act="scan"${S.dtcBusy ? ' disabled' : ''}>${icon('scan')}Scan again</button>`,
  state: {
    modulesMake: null, // the make that scan ran for
    moduleError: null, // why the module scan failed
    modFilter: null, // the module whose codes alone show
    scanProg: null, // progress of a running module scan
    freeze: null, // the freeze frame of the last read
    freezeTried: false, // the freeze frame was read for this vehicle
  },
  reset() {
    for (const k of ['dtcs', 'modules', 'moduleError', 'modFilter', 'freeze']) S[k] = null;
    S.freezeTried = false;
  },
};
