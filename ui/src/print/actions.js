import { errorText } from '../common/errors.js';
import { printParams } from './selection.js';

export const NO_PRODUCTS_TEXT = 'Nenhum produto encontrado para os filtros selecionados.';
export const CANCELLED_TEXT = 'Geracao cancelada.';
// The name the save dialog offers, before the extension.
export const SUGGESTED_FILE_NAME = 'catalogo_tamvik';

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

/** The spreadsheet of the selection: the file is chosen first, the backend
 *  queries and writes it. `report` shows each message as the run goes on;
 *  `deps`: bridge, saveDialog. */
export async function generatePrintExcel({ selection, report, setBusy, deps: { bridge, saveDialog } }) {
  setBusy(true);
  report('Preparando Excel...');
  try {
    const path = await saveDialog({
      defaultPath: `${SUGGESTED_FILE_NAME}.xlsx`,
      filters: [{ name: 'Excel', extensions: ['xlsx'] }],
    });
    if (!path) {
      report(CANCELLED_TEXT);
      return;
    }
    const result = await bridge.exportPrintExcel(printParams(selection), path);
    const rows = Number(result?.rows ?? 0);
    if (!rows) {
      report(NO_PRODUCTS_TEXT);
      return;
    }
    report(`Excel gerado com ${rows} linhas: ${result?.output || path}`);
  } catch (err) {
    report(`Falha ao gerar Excel: ${errorText(err)}`);
  } finally {
    setBusy(false);
  }
}
