import { errorText } from '../common/errors.js';

/** All vehicles, makes and the groups of every brand, fetched together:
 *  `{ vehicles, makes, groups }`, or `{ message }` when one call fails, so that
 *  no list changes. */
export async function loadPrintLists({ bridge }) {
  try {
    const [lists, groups] = await Promise.all([bridge.loadCatalogLists(), bridge.getGroups(null, null)]);
    return {
      vehicles: lists?.vehicles ?? [],
      makes: lists?.makes ?? [],
      groups: (groups ?? []).filter((g) => g != null && String(g).trim() !== ''),
    };
  } catch (err) {
    return { message: `Falha ao carregar filtros: ${errorText(err)}` };
  }
}
