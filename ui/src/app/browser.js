import { errorText } from '../common/errors.js';
import { toNumberOrNull } from '../common/numbers.js';
import { firstVehicleToken } from '../common/vehicles.js';

export const SEARCH_DEBOUNCE_MS = 250;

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

/** The groups of a brand (both null: of all brands), as a patch of the page's
 *  state: the list, or the failure's status text. */
export async function loadGroups({ bridge, brandId = null, brandName = null }) {
  try {
    const groups = await bridge.getGroups(brandId ?? null, brandName ?? null);
    return { groupList: (groups ?? []).filter((g) => g != null && g !== '') };
  } catch (err) {
    return { statusText: `Falha ao carregar grupos: ${errorText(err)}` };
  }
}

/** The groups of the selected brand; the selection effect asks for them first. */
export async function selectionGroups({ bridge, activeBrandId, activeBrand }) {
  try {
    const groups = await bridge.loadGroupsFor(activeBrandId, activeBrand?.name ?? null);
    return { groupList: groups ?? [] };
  } catch (err) {
    return { statusText: `Falha ao carregar grupos: ${errorText(err)}` };
  }
}

/** The filter bar's vehicles, narrowed by brand, group and make; on failure
 *  the options stay as they were. */
export async function selectionVehicles({ bridge, activeBrandId, selectedGroup, selectedMake }) {
  try {
    const vehicles = await bridge.loadFilteredVehicles(activeBrandId, selectedGroup, selectedMake);
    return { vehicleList: vehicles ?? [] };
  } catch {
    return {};
  }
}

/** The search of a selection that has criteria (`hasSearchCriteria`), as a
 *  patch of the page's state. The selection goes as it is: `searchCatalog`
 *  turns it into the command's arguments. */
export async function searchSelection({ bridge, selection }) {
  try {
    const rows = await bridge.searchCatalog(selection);
    return { searchResults: rows ?? [] };
  } catch (err) {
    return { statusText: `Falha ao buscar: ${errorText(err)}` };
  }
}
