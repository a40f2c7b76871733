// The lost-link rule, and the guarded transport every session runs on: once closed, no command
// of the ended session can reach a newly opened adapter. Pure: node tests import it directly.

/** Words of an error text that mean the adapter itself is gone (any letter case). */
export const LOST_LINK_WORDS = [
  'not connected',
  'closed',
  'unplugged',
  'aborted',
  'broken pipe',
  'not configured',
  'no such device',
];

/** Whether an error text means a lost adapter rather than a car that stopped answering. */
export function isLostLink(text) {
  const lower = String(text).toLowerCase();
  return LOST_LINK_WORDS.some((word) => lower.includes(word));
}

const LINK_ENDED = 'Not connected to an adapter.';

/**
 * The transport a session runs on: once closed it refuses every send, and sends still waiting
 * for their reply fail at once, so no command of an ended session reaches a newly opened adapter.
 */
export class LinkGuard {
  constructor(inner) {
    this.inner = inner;
    this.closed = false;
    this.waiting = new Set();
  }

  send(cmd, timeout) {
    if (this.closed) return Promise.reject(LINK_ENDED);
    return new Promise((resolve, reject) => {
      this.waiting.add(reject);
      this.inner.send(cmd, timeout).then(
        (reply) => {
          this.waiting.delete(reject);
          if (this.closed) reject(LINK_ENDED);
          else resolve(reply);
        },
        (e) => {
          this.waiting.delete(reject);
          reject(e);
        },
      );
    });
  }

  close() {
    this.closed = true;
    for (const reject of this.waiting) reject(LINK_ENDED);
    this.waiting.clear();
    return this.inner.close();
  }
}
