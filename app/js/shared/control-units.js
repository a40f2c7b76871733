// The control units of the Vehicle info page: every unit that sent calibration IDs, CVNs or a
// name in mode 09, then those that only answered 0100, each with its values in reply order.
import { ecuName } from '../elm.js';

/** [{ ecu, title, calIds, cvns }] from the `VehicleInfo` (or null) and the ids that answered 0100. */
export function controlUnits(info, ecus = []) {
  const units = new Map();
  const unit = (ecu) => {
    if (!units.has(ecu)) units.set(ecu, { ecu, calIds: [], cvns: [], names: [] });
    return units.get(ecu);
  };
  for (const { ecu, value } of info?.calIds ?? []) unit(ecu).calIds.push(value);
  for (const { ecu, value } of info?.cvns ?? []) unit(ecu).cvns.push(value);
  for (const { ecu, value } of info?.ecuNames ?? []) unit(ecu).names.push(value);
  for (const ecu of ecus) unit(ecu);
  return [...units.values()].map(({ ecu, calIds, cvns, names }) => ({
    ecu,
    title: names[0] ?? ecuName(ecu),
    calIds,
    cvns,
  }));
}
