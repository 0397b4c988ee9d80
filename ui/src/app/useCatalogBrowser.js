import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  SEARCH_DEBOUNCE_MS,
  activeBrandIdOf,
  activeBrandOf,
  filterBarVehicleOptions,
  hasSearchCriteria,
  searchSelection,
  selectionGroups,
  selectionVehicles,
} from './browser.js';
import { fetchProductDetails, readProductPhotos } from './details.js';
import { applyPatch } from './patches.js';

/** The catalogue browser: the selection and what follows from it (groups and
 *  vehicles of the selection, the debounced search) and the opened product. */
export function useCatalogBrowser({ bridge, imagesDir, lists, setStatusText, closeLightbox }) {
  const [selectedBrandId, setSelectedBrandId] = useState('');
  const [selectedGroup, setSelectedGroup] = useState('');
  const [selectedMake, setSelectedMake] = useState('');
  const [selectedVehicleId, setSelectedVehicleId] = useState('');
  const [searchText, setSearchText] = useState('');
  const [searchResults, setSearchResults] = useState([]);
  const [productDetails, setProductDetails] = useState(null);
  const [productPhotos, setProductPhotos] = useState([]);
  // Counts the openings of products: only the latest one may show its photographs.
  const detailsRun = useRef(0);

  const { brandList, vehicleList, apply: applyToLists, loadGroups } = lists;
  const activeBrand = useMemo(() => activeBrandOf(brandList, selectedBrandId), [brandList, selectedBrandId]);
  const activeBrandId = activeBrandIdOf(selectedBrandId);
  const vehicleOptions = useMemo(() => filterBarVehicleOptions(vehicleList), [vehicleList]);

  useEffect(() => {
    const refresh = async () => {
      applyToLists(await selectionGroups({ bridge, activeBrandId, activeBrand }));
      applyToLists(await selectionVehicles({ bridge, activeBrandId, selectedGroup, selectedMake }));
    };
    refresh();
  }, [bridge, applyToLists, activeBrandId, activeBrand, selectedGroup, selectedMake]);

  const search = useCallback(async () => {
    const selection = { activeBrandId, selectedBrandId, selectedGroup, selectedVehicleId, searchText, selectedMake };
    if (!hasSearchCriteria(selection)) {
      setSearchResults([]);
      return;
    }
    setStatusText('');
    applyPatch(
      { searchResults: setSearchResults, statusText: setStatusText },
      await searchSelection({ bridge, selection }),
    );
  }, [
    bridge,
    activeBrandId,
    selectedBrandId,
    selectedGroup,
    selectedVehicleId,
    searchText,
    selectedMake,
    setStatusText,
  ]);

  const clearDetails = useCallback(() => {
    detailsRun.current += 1;
    setProductDetails(null);
    setProductPhotos([]);
    closeLightbox();
  }, [closeLightbox]);

  // `search` changes with the selection: every change clears the opened
  // product and searches once the typing has paused.
  useEffect(() => {
    clearDetails();
    const t = setTimeout(search, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [clearDetails, search]);

  const openProduct = useCallback(
    async (id) => {
      const run = ++detailsRun.current;
      const isCurrent = () => detailsRun.current === run;
      const found = await fetchProductDetails({ bridge, id });
      if (!isCurrent()) return;
      applyPatch({ productDetails: setProductDetails, statusText: setStatusText }, found);
      if (!('productDetails' in found)) return;
      const product = found.productDetails;
      if (!product?.images) {
        setProductPhotos([]);
        return;
      }
      const photos = await readProductPhotos({ bridge, imagesDir, product });
      if (isCurrent()) setProductPhotos(photos);
    },
    [bridge, imagesDir, setStatusText],
  );

  const chooseBrand = useCallback(
    (brand) => {
      const all = brand == null || activeBrand === brand;
      setSelectedBrandId(all ? '' : brand.id);
      setSelectedGroup('');
      setSelectedMake('');
      setSelectedVehicleId('');
      loadGroups(all ? null : brand.id, all ? null : brand.name);
    },
    [activeBrand, loadGroups],
  );
  const chooseAll = useCallback(() => chooseBrand(null), [chooseBrand]);

  // The filter bar's group and make narrow the vehicles, so they drop the chosen one.
  const chooseFilterGroup = useCallback((group) => {
    setSelectedGroup(group);
    setSelectedVehicleId('');
  }, []);
  const chooseMake = useCallback((make) => {
    setSelectedMake(make);
    setSelectedVehicleId('');
  }, []);

  return {
    selectedBrandId,
    activeBrand,
    selectedGroup,
    selectedMake,
    selectedVehicleId,
    searchText,
    searchResults,
    vehicleOptions,
    productDetails,
    productPhotos,
    setSearchText,
    chooseAll,
    chooseBrand,
    chooseGroup: setSelectedGroup,
    chooseFilterGroup,
    chooseMake,
    chooseVehicle: setSelectedVehicleId,
    search,
    openProduct,
  };
}
