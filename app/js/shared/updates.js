// Page updates: the start-up read of which bundle runs, the Settings page's Updates card and the
// notice of a downloaded update. The card and the notice are filled in with the update card.
import { call, log } from '../native.js';
import { S } from '../core/state.js';
import { errText } from '../core/helpers.js';

/** Reads which bundle runs and logs it; the Updates card shows it at the next render. */
export async function readBundleInfo() {
  try {
    const info = await call('bundle_info');
    S.update.info = info;
    S.update.pending = info?.pending ?? null;
    log('app ' + info.running + ' started (' + (info.from_server ? 'from server' : 'built in') + ')');
  } catch (e) {
    log('bundle_info failed: ' + errText(e));
  }
}

/** The Settings page's Updates card. */
export function updatesCard() {
  return '';
}

/** The loader has a new version ready. */
export function onUpdateReady(version) {}
