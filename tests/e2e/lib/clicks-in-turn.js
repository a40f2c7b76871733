// Clicks that come one after another as a user's do: each one a task of its own in the page, so
// the page handles a click, and the work it starts at once, before the next one.
//   clicksInTurn(loader, selectors)   queues the clicks in the page of `loader` and returns at once

export function clicksInTurn(loader, selectors) {
  return loader.execute(
    `const clicks = [...arguments[0]];
    const next = () => {
      if (clicks.length) setTimeout(() => { document.querySelector(clicks.shift()).click(); next(); }, 0);
    };
    next();`,
    selectors,
  );
}
