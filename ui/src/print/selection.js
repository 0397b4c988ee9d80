import { firstVehicleToken } from '../common/vehicles.js';

// Every list the page shows or prints is ordered this way: digit runs by
// value, case and accents ignored.
const collator = new Intl.Collator('pt-BR', { numeric: true, sensitivity: 'base' });
export const compareText = (a, b) => collator.compare(a, b);

export const PRINT_LIMIT = 5000;
export const FLAG_KEYS = ['launchOnly', 'favoritesOnly'];

export const INITIAL_SELECTION = Object.freeze({
  lines: [],
  groups: [],
  makes: [],
  vehicles: [],
  launchOnly: false,
  favoritesOnly: false,
});

/** The params object both print commands take. */
export function printParams(selection) {
  const s = selection ?? INITIAL_SELECTION;
  return {
    lines: [...(s.lines ?? [])],
    groups: [...(s.groups ?? [])],
    makes: [...(s.makes ?? [])],
    vehicles: [...(s.vehicles ?? [])],
    launch_only: s.launchOnly === true,
    favorites_only: s.favoritesOnly === true,
    limit: PRINT_LIMIT,
  };
}

/** Ticks or unticks a value; a change of lines drops the ticked vehicles,
 *  whose options depend on the lines. */
export function togglePrintOption(selection, key, value) {
  const list = selection[key] ?? [];
  const next = list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
  return { ...selection, [key]: next, ...(key === 'lines' ? { vehicles: [] } : {}) };
}

export function clearPrintOptions(selection, key) {
  return { ...selection, [key]: [], ...(key === 'lines' ? { vehicles: [] } : {}) };
}

export function setPrintFlag(selection, key, value) {
  return FLAG_KEYS.includes(key) ? { ...selection, [key]: value === true } : selection;
}

const sortByLabel = (options) => options.sort((a, b) => compareText(a.label, b.label));

/** One option per value, ignoring case (the first one seen wins), sorted by label. */
export function distinctOptions(values, labelOf) {
  const seen = new Set();
  const options = [];
  for (const raw of values ?? []) {
    const text = raw == null ? '' : String(raw).trim();
    if (!text) continue;
    const key = text.toUpperCase();
    if (seen.has(key)) continue;
    seen.add(key);
    options.push({ value: text, label: labelOf ? labelOf(text) : text });
  }
  return sortByLabel(options);
}

/** A category as shown: without a leading "LINHA" word, upper-cased. */
export function lineLabel(text) {
  return String(text ?? '')
    .trim()
    .replace(/^linha\s+/i, '')
    .toUpperCase();
}

const upperTrim = (v) => (v == null ? '' : String(v).trim().toUpperCase());

/** The model words of the vehicles, within the ticked lines and matching the search. */
export function printVehicleOptions(vehicles, search, selectedLines) {
  const needle = upperTrim(search);
  const lines = new Set((selectedLines ?? []).map(upperTrim).filter((l) => l));
  const seen = new Set();
  const options = [];
  for (const v of vehicles ?? []) {
    if (lines.size && !lines.has(upperTrim(v?.category))) continue;
    const token = firstVehicleToken(v?.name).trim();
    if (!token) continue;
    const key = token.toUpperCase();
    if (seen.has(key) || (needle && !key.includes(needle))) continue;
    seen.add(key);
    options.push({ value: token, label: token });
  }
  return sortByLabel(options);
}

/** The four option lists of the dialog from the page's lists. */
export function printOptionLists({ allVehicles, filterVehicles, makes, printGroups, brandGroups, search, selection }) {
  const vehicles = allVehicles?.length ? allVehicles : (filterVehicles ?? []);
  return {
    lines: distinctOptions(
      vehicles.map((v) => v?.category),
      lineLabel,
    ),
    groups: distinctOptions(printGroups?.length ? printGroups : brandGroups),
    makes: distinctOptions(makes),
    vehicles: printVehicleOptions(vehicles, search, selection?.lines),
  };
}
