import { toNumberOrNull } from '../common/numbers.js';
import { invoke as shellInvoke } from '../shell/index.js';

/** One wrapper per backend command the page uses; each makes exactly one call
 *  and hands back the answer (or the rejection) unchanged. The calls that turn
 *  the page's form values into these arguments are in app/catalogQueries.js. */
export function createBackendBridge(invoke = shellInvoke) {
  return {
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
}

export const backendBridge = createBackendBridge();
export default backendBridge;
