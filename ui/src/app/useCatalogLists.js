import { useCallback, useState } from 'react';
import { loadGroups as loadGroupsFrom } from './browser.js';
import { applyPatch } from './patches.js';
import { fetchCatalogLists } from './startup.js';

/** The catalogue's lists, shared by the start-up, the browser and the print
 *  dialog. `apply` takes a patch of them (and of the status text). */
export function useCatalogLists({ bridge, setStatusText }) {
  const [brandList, setBrandList] = useState([]);
  const [groupList, setGroupList] = useState([]);
  const [makeList, setMakeList] = useState([]);
  const [vehicleList, setVehicleList] = useState([]);
  const [allVehicles, setAllVehicles] = useState([]);

  const apply = useCallback(
    (patch) =>
      applyPatch(
        {
          brandList: setBrandList,
          groupList: setGroupList,
          makeList: setMakeList,
          vehicleList: setVehicleList,
          allVehicles: setAllVehicles,
          statusText: setStatusText,
        },
        patch,
      ),
    [setStatusText],
  );

  const loadGroups = useCallback(
    async (brandId, brandName) => apply(await loadGroupsFrom({ bridge, brandId, brandName })),
    [bridge, apply],
  );

  /** The three lists, then the groups of all brands; fails when the lists do. */
  const reload = useCallback(async () => {
    apply(await fetchCatalogLists({ bridge }));
    await loadGroups(null, null);
  }, [bridge, apply, loadGroups]);

  return {
    brandList,
    groupList,
    makeList,
    vehicleList,
    allVehicles,
    apply,
    loadGroups,
    reload,
    setAllVehicles,
    setMakeList,
  };
}
