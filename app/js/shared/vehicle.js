// The garage's active vehicle, which other screens tailor themselves to. Filled in with the
// Garage screen; the stored id is restored at start.

/** The stored active vehicle id: a non-empty text, otherwise none. */
export function parseActiveVid(text) {
  return typeof text === 'string' && text !== '' ? text : null;
}

/** The active vehicle of the loaded garage, or null. */
export function activeVehicle() {
  return null;
}

/** A vehicle's display name. */
export function vehicleName(v) {
  return 'Vehicle';
}
