import { errorText } from '../common/errors.js';
import { printParams } from './selection.js';

export const NO_PRODUCTS_TEXT = 'Nenhum produto encontrado para os filtros selecionados.';
export const CANCELLED_TEXT = 'Geracao cancelada.';

/** All vehicles, makes and the groups of every brand, fetched together: when
 *  one call fails no list changes. */
export async function loadPrintLists({ bridge, setBusy, setAllVehicles, setMakes, setPrintGroups, showMessage }) {
  setBusy(true);
  try {
    const [lists, groups] = await Promise.all([bridge.loadCatalogLists(), bridge.getGroups(null, null)]);
    setAllVehicles(lists?.vehicles ?? []);
    setMakes(lists?.makes ?? []);
    setPrintGroups((groups ?? []).filter((g) => g != null && String(g).trim() !== ''));
  } catch (err) {
    showMessage(`Falha ao carregar filtros: ${errorText(err)}`);
  } finally {
    setBusy(false);
  }
}

/** The spreadsheet of the selection: the file is chosen first, the backend
 *  queries and writes it. */
export async function generatePrintExcel(selection, showMessage, setBusy, { bridge, saveDialog }) {
  setBusy(true);
  showMessage('Preparando Excel...');
  try {
    const path = await saveDialog({
      defaultPath: 'catalogo_tamvik.xlsx',
      filters: [{ name: 'Excel', extensions: ['xlsx'] }],
    });
    if (!path) {
      showMessage(CANCELLED_TEXT);
      return;
    }
    const result = await bridge.exportPrintExcel(printParams(selection), path);
    const rows = Number(result?.rows ?? 0);
    if (!rows) {
      showMessage(NO_PRODUCTS_TEXT);
      return;
    }
    showMessage(`Excel gerado com ${rows} linhas: ${result?.output || path}`);
  } catch (err) {
    showMessage(`Falha ao gerar Excel: ${errorText(err)}`);
  } finally {
    setBusy(false);
  }
}
