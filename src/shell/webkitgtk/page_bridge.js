// Page side of the command bridge, run at document start in the top frame of every page:
// window.__VEXMORA__ = { invoke(cmd, args) -> Promise, listen(event, cb), onClose(cb), working() }.
(() => {
  'use strict';
  if (window.__VEXMORA__) return;

  // Kept from document start, so a page script that replaces fetch cannot see the calls.
  const post = window.fetch.bind(window);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map();
  // Set when the loader starts replacing this page (leaving()): from then on no call settles and
  // no event is dispatched, so a call that the navigation cuts off, or an answer that comes
  // after it, is nothing this page has to report.
  let left = false;
  // The loader's limit on an argument object, in bytes (the shell fills it in when it injects
  // this script). A body longer than that in UTF-16 units is longer in UTF-8 as well, so it is
  // refused here at once, with the loader's own sentence, instead of being carried to it first.
  const maxArgumentBytes = Number('@MAX_ARGUMENT_BYTES@');
  // A string argument at least this long (a CSV file, say) goes as a long text: the body is the
  // JSON of the other arguments, a line feed (JSON text holds none), then the string as it is,
  // and the address names its key. Nothing escapes it here or parses it in the loader.
  const longText = Number('@LONG_TEXT_ARGUMENT@');

  // The key of the longest string argument of at least longText characters, or null.
  const longTextKey = (args) => {
    if (
      args === null ||
      typeof args !== 'object' ||
      Array.isArray(args) ||
      typeof args.toJSON === 'function'
    ) {
      return null;
    }
    let key = null;
    for (const [k, v] of Object.entries(args)) {
      if (typeof v === 'string' && v.length >= longText && (key === null || v.length > args[key].length))
        key = k;
    }
    return key;
  };

  // The request of a call: its address and body.
  const request = (cmd, args) => {
    const address = 'ipc://localhost/' + encodeURIComponent(String(cmd));
    const key = longTextKey(args);
    if (key === null) return { address, body: stringify(args) };
    const rest = { ...args };
    delete rest[key];
    return {
      address: address + '?text=' + encodeURIComponent(key),
      body: stringify(rest) + '\n' + args[key],
    };
  };

  // Resolves to the command's JSON result; rejects with the plain error text. Once the page is
  // being replaced, a call is not sent and never settles.
  const invoke = (cmd, args) =>
    new Promise((settle, fail) => {
      if (left) return;
      const resolve = (value) => {
        if (!left) settle(value);
      };
      const reject = (error) => {
        if (!left) fail(error);
      };
      let call;
      try {
        call = request(cmd, args === undefined ? {} : args);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      if (call.body.length > maxArgumentBytes) {
        const limit = maxArgumentBytes / 1048576;
        reject('The arguments of the command "' + String(cmd) + '" are larger than ' + limit + ' MiB.');
        return;
      }
      post(call.address, {
        method: 'POST',
        body: call.body,
        cache: 'no-store',
        credentials: 'omit',
      })
        .then(
          (response) =>
            response.text().then((text) => {
              if (!response.ok) {
                reject(text);
                return;
              }
              try {
                resolve(text === '' ? null : parse(text));
              } catch (e) {
                reject(String(e && e.message ? e.message : e));
              }
            }),
          (e) => reject(String(e && e.message ? e.message : e)),
        )
        .catch((e) => reject(String(e && e.message ? e.message : e)));
    });

  // Calls cb({ event, payload }) for every native event named `event`, for the page's life.
  const listen = (event, cb) => {
    if (typeof cb !== 'function') return;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(cb);
  };

  // The native side calls this with the event name and its JSON payload.
  const dispatch = (event, payload) => {
    if (left) return;
    for (const cb of listeners.get(event) || []) {
      try {
        cb({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };

  // Calls cb() when the user closes the window (or a signal closes it as the user would), for
  // the page's life; the window waits for the promise that cb returns, as long as the page shows
  // progress (working()) now and then. A promise that resolves to false keeps the window open.
  const closeHandlers = [];
  const onClose = (cb) => {
    if (typeof cb === 'function') closeHandlers.push(cb);
  };

  // The shell calls closing() when the user closes the window: it answers at once whether there
  // are handlers, which run just after (the answer goes out first, however long they take).
  // closed() then settles once they all have: true when the window may go, false when one of
  // them keeps it.
  let closed = Promise.resolve(true);
  const closing = () => {
    const handlers = closeHandlers.slice();
    closed = new Promise((resolve) => setTimeout(resolve, 0))
      .then(() => Promise.allSettled(handlers.map((cb) => new Promise((resolve) => resolve(cb())))))
      .then((outcomes) => !outcomes.some((o) => o.status === 'fulfilled' && o.value === false));
    return handlers.length > 0;
  };

  // Signs that the page's work goes on (a slice of a CSV built, a file being written): a close
  // waits for the handlers as long as these keep coming. The shell reads the count while it
  // waits, and gives up on a page that shows none for a while.
  let progress = 0;
  const working = () => {
    progress += 1;
  };

  // The shell calls this just before it loads another page in this view.
  const leaving = () => {
    left = true;
  };

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__VEXMORA_EVENT__', fixed(dispatch));
  Object.defineProperty(window, '__VEXMORA_CLOSING__', fixed(closing));
  Object.defineProperty(
    window,
    '__VEXMORA_CLOSED__',
    fixed(() => closed),
  );
  Object.defineProperty(window, '__VEXMORA_LEAVING__', fixed(leaving));
  Object.defineProperty(
    window,
    '__VEXMORA_PROGRESS__',
    fixed(() => progress),
  );
  Object.defineProperty(window, '__VEXMORA__', fixed(Object.freeze({ invoke, listen, onClose, working })));
})();
