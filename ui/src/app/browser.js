import { toNumberOrNull } from '../bridge/backendBridge.js';
import { errorText } from './errors.js';

export const SEARCH_DEBOUNCE_MS = 250;
export const SEARCH_LIMIT = 200;

export function firstVehicleToken(name) {
  const text = name == null ? '' : String(name);
  const piece = text
    .split(/[/\s]+/)
    .map((p) => p.trim())
    .find((p) => p !== '');
  return piece ?? text;
}

/** One option per distinct first word (ignoring case), carrying the id of the
 *  first vehicle that starts with it. */
export function filterBarVehicleOptions(vehicleList) {
  const seen = new Set();
  const options = [];
  for (const v of vehicleList ?? []) {
    const token = firstVehicleToken(v?.name);
    if (!token) continue;
    const key = token.toUpperCase();
    if (seen.has(key)) continue;
    seen.add(key);
    options.push({ label: token, value: String(v.id) });
  }
  return options;
}

export function activeBrandOf(brandList, selectedBrandId) {
  if (selectedBrandId === '' || selectedBrandId == null) return null;
  return (brandList ?? []).find((b) => String(b.id) === String(selectedBrandId)) ?? null;
}

export const activeBrandIdOf = (selectedBrandId) => toNumberOrNull(selectedBrandId);

export const hasSearchCriteria = ({ activeBrandId, selectedGroup, selectedVehicleId, searchText }) =>
  !!activeBrandId || selectedGroup !== '' || selectedVehicleId !== '' || searchText !== '';

/** Asks for the groups of a brand (both null: of all brands). */
export async function loadGroups({ bridge, setGroupList, setStatusText }, brandId, brandName) {
  try {
    const groups = await bridge.getGroups(brandId ?? null, brandName ?? null);
    setGroupList((groups ?? []).filter((g) => g != null && g !== ''));
  } catch (err) {
    setStatusText(`Falha ao carregar grupos: ${errorText(err)}`);
  }
}

/** The selection effect: groups of the current brand, then the vehicles
 *  narrowed by brand, group and make. */
export async function refreshSelection({ bridge, setGroupList, setVehicleList, setStatusText }, sel) {
  try {
    const groups = await bridge.loadGroupsFor(sel.activeBrandId, sel.activeBrand?.name ?? null);
    setGroupList(groups ?? []);
  } catch (err) {
    setStatusText(`Falha ao carregar grupos: ${errorText(err)}`);
  }
  try {
    const vehicles = await bridge.loadFilteredVehicles(sel.activeBrandId, sel.selectedGroup, sel.selectedMake);
    setVehicleList(vehicles ?? []);
  } catch {
    /* the vehicle options stay as they were */
  }
}

export async function runSearch({ bridge, setSearchResults, setStatusText }, sel) {
  if (!hasSearchCriteria(sel)) {
    setSearchResults([]);
    return;
  }
  setStatusText('');
  try {
    const rows = await bridge.searchCatalog({
      brandId: sel.activeBrandId,
      group: sel.selectedGroup,
      vehicleId: sel.selectedVehicleId,
      make: sel.selectedMake,
      codeQuery: sel.searchText,
      limit: SEARCH_LIMIT,
    });
    setSearchResults(rows ?? []);
  } catch (err) {
    setStatusText(`Falha ao buscar: ${errorText(err)}`);
  }
}
