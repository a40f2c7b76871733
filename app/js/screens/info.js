// The Vehicle info page: VIN, software IDs, connection details and the vehicle report. Still to
// be built: the page is empty, and only the top-bar button stands.
import { icon } from '../core/icons.js';

function pageInfo() {
  return '';
}

export default {
  id: 'info',
  nav: { label: 'Vehicle info', icon: 'car' },
  title: 'Vehicle info',
  subtitle: 'VIN, software IDs and connection details.',
  page: pageInfo,
  redrawOnFirstReads: true,
  topActions: () => `<button class="btn" data-act="report">${icon('file')}Save report</button>`,
};
