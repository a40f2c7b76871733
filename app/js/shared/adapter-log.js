// The session's exchange log as the Adapter log card shows it and as the saved log file holds it.

/** Entries the log box shows: the most recent ones. */
export const LOG_SHOWN = 60;

/**
 * The last 60 entries, oldest first, as { cmd, reply } with every run of carriage returns and
 * prompts in the reply made one blank, trimmed.
 */
export function logView(log) {
  return log.slice(-LOG_SHOWN).map(({ cmd, reply }) => ({
    cmd,
    reply: String(reply)
      .replace(/[\r>]+/g, ' ')
      .trim(),
  }));
}

/**
 * The saved log: every kept entry as "> ", the command, a line feed and the reply without its
 * prompts, trimmed (carriage returns inside a reply stay); entries joined by line feeds.
 */
export function logFileText(log) {
  return log.map(({ cmd, reply }) => `> ${cmd}\n${String(reply).replace(/>/g, '').trim()}`).join('\n');
}
