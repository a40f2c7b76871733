// The Readiness page: the car's emissions self-tests and their test results. Still to be built:
// the page is empty, and only the top-bar button stands.
import { S } from '../core/state.js';
import { icon } from '../core/icons.js';

function pageReadiness() {
  return '';
}

export default {
  id: 'readiness',
  nav: { label: 'Readiness', icon: 'shield' },
  title: 'Readiness',
  subtitle: "The car's own emissions self-tests.",
  page: pageReadiness,
  redrawOnFirstReads: true,
  topActions: () => `<button class="btn" data-act="readiness">${icon('refresh')}Refresh</button>`,
  state: {
    monitors: null, // MonitorRecord list of the last Mode 06 read
    monBusy: false, // a Mode 06 read runs
  },
  reset() {
    S.monitors = null;
  },
};
