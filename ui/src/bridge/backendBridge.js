import { invoke as shellInvoke } from '../shell/index.js';

/** null for null, undefined or ""; else the number of the value, null when it
 *  does not read as one. */
export function toNumberOrNull(value) {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isNaN(n) ? null : n;
}

/** One wrapper per backend command the page uses; each makes exactly one call
 *  and hands back the answer (or the rejection) unchanged. */
export function createBackendBridge(invoke = shellInvoke) {
  const bridge = {
    initApp: () => invoke('init_app', {}),
    getBrands: () => invoke('get_brands_cmd', {}),
    getVehicles: () => invoke('get_vehicles_cmd', {}),
    getMakes: () => invoke('get_makes_cmd', {}),
    getGroups: (brandId, brandName) => {
      const id = toNumberOrNull(brandId);
      return invoke('get_groups_cmd', { brand_id: id, brandId: id, brand_name: brandName, brandName });
    },
    getVehiclesFiltered: (brandId, group, make) => invoke('get_vehicles_filtered_cmd', { brandId, group, make }),
    searchProducts: (params) => invoke('search_products_cmd', { params }),
    getProductDetails: (productId) => invoke('get_product_details_cmd', { productId }),
    readImageBase64: (pathOrRel) => invoke('read_image_base64', { pathOrRel }),
    listLaunchImages: () => invoke('list_launch_images', {}),
    syncFromManifest: (manifestUrl, options) =>
      invoke('sync_from_manifest', { manifestUrl, skipImages: options?.skipImages === true }),
    indexImagesFromManifest: (manifestUrl) => invoke('index_images_from_manifest', { manifestUrl }),
    cleanupImagesFromManifest: (manifestUrl) => invoke('cleanup_images_from_manifest', { manifestUrl }),
    refreshBrandingConfig: () => invoke('refresh_branding_config', {}),
    getPrintCatalog: (params) => invoke('get_print_catalog_cmd', { params }),
    exportPrintExcel: (params, path) => invoke('export_print_excel_cmd', { params, path }),
    savePdfBase64: (path, dataBase64) => invoke('save_pdf_base64', { path, dataBase64 }),
  };

  bridge.toNumberOrNull = toNumberOrNull;

  bridge.loadCatalogLists = async () => {
    const [brands, vehicles, makes] = await Promise.all([bridge.getBrands(), bridge.getVehicles(), bridge.getMakes()]);
    return { brands: brands ?? [], vehicles: vehicles ?? [], makes: makes ?? [] };
  };

  bridge.loadGroupsFor = (brandId, brandName) => bridge.getGroups(toNumberOrNull(brandId), brandName || null);

  bridge.loadFilteredVehicles = (brandId, group, make) =>
    bridge.getVehiclesFiltered(toNumberOrNull(brandId), group || null, make || null);

  bridge.searchCatalog = ({ brandId, group, vehicleId, make, codeQuery, limit } = {}) =>
    bridge.searchProducts({
      brand_id: toNumberOrNull(brandId),
      group: group || null,
      vehicle_id: toNumberOrNull(vehicleId),
      make: make || null,
      code_query: codeQuery || null,
      limit: limit ?? 200,
    });

  return bridge;
}

export const backendBridge = createBackendBridge();
export default backendBridge;
