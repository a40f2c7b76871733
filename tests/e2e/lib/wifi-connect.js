// Connecting the page in the real loader to a WiFi adapter address, as a user does on the Connect
// page: the address typed into its field, then the WiFi connect button.

/** Types `address` into the WiFi field of the Connect page. */
export async function typeWifiAddress(loader, address) {
  await loader.waitFor(() => document.querySelector('#wifi') !== null);
  await loader.execute((a) => {
    const field = document.querySelector('#wifi');
    field.value = a;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, address);
}

/** Types `address` into the WiFi field and presses connect; waits for neither outcome. */
export async function connectWifi(loader, address) {
  await typeWifiAddress(loader, address);
  await loader.execute(() => document.querySelector('[data-act="connect-wifi"]').click());
}
