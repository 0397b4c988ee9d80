import { errorText } from '../common/errors.js';
import { NO_PRODUCTS_TEXT } from './runTexts.js';
import { askSavePath } from './savePrompt.js';
import { printParams } from './selection.js';

/** The spreadsheet of the selection: the file is chosen first, the backend
 *  queries and writes it. `report` shows each message as the run goes on;
 *  `deps`: bridge, saveDialog. */
export async function generatePrintExcel({ selection, report, setBusy, deps: { bridge, saveDialog } }) {
  setBusy(true);
  report('Preparando Excel...');
  try {
    const path = await askSavePath({ saveDialog, report, label: 'Excel', extension: 'xlsx' });
    if (!path) return;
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
