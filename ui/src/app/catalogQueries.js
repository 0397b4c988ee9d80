import { toNumberOrNull } from '../common/numbers.js';

export const SEARCH_LIMIT = 200;

/** The bridge with the page's composite calls beside its wrappers: each takes
 *  form values (ids as text, "" for none) and sends the arguments the backend
 *  expects. The page's dependencies carry this object, so the print dialog's
 *  lists come through `loadCatalogLists` too. */
export function withCatalogQueries(bridge) {
  return {
    ...bridge,

    /** The three lists together, each [] for a null answer; one failure fails all. */
    loadCatalogLists: async () => {
      const [brands, vehicles, makes] = await Promise.all([
        bridge.getBrands(),
        bridge.getVehicles(),
        bridge.getMakes(),
      ]);
      return { brands: brands ?? [], vehicles: vehicles ?? [], makes: makes ?? [] };
    },

    loadGroupsFor: (brandId, brandName) => bridge.getGroups(toNumberOrNull(brandId), brandName || null),

    loadFilteredVehicles: (brandId, group, make) =>
      bridge.getVehiclesFiltered(toNumberOrNull(brandId), group || null, make || null),

    /** The search of a selection as the page holds it: the one place its values
     *  take the command's names, its ids become numbers and its limit is set. */
    searchCatalog: ({ selectedBrandId, selectedGroup, selectedVehicleId, selectedMake, searchText, limit } = {}) =>
      bridge.searchProducts({
        brand_id: toNumberOrNull(selectedBrandId),
        group: selectedGroup || null,
        vehicle_id: toNumberOrNull(selectedVehicleId),
        make: selectedMake || null,
        code_query: searchText || null,
        limit: limit ?? SEARCH_LIMIT,
      }),
  };
}
