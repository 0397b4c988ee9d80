import { useCallback, useEffect, useMemo, useReducer } from 'react';
import { generatePrintExcel } from '../print/excelRun.js';
import { loadPrintLists } from '../print/printLists.js';
import { generatePrintPdf, printedAddress } from '../print/pdfRun.js';
import {
  INITIAL_SELECTION,
  clearPrintOptions,
  printOptionLists,
  setPrintFlag,
  togglePrintOption,
} from '../print/selection.js';

export const INITIAL_PRINT_DIALOG = Object.freeze({
  open: false,
  // Busy while any of its actions runs: the list reload of a reopening must
  // not re-enable the buttons under a generation that is still going.
  runs: 0,
  message: '',
  groups: [],
  vehicleSearch: '',
  selection: INITIAL_SELECTION,
});

/** The dialog's state; a change of the selection clears the message. */
export function printDialogReducer(state, action) {
  switch (action.type) {
    case 'open':
      return { ...state, open: true, message: '' };
    case 'close':
      return { ...state, open: false };
    case 'busy':
      return { ...state, runs: Math.max(0, state.runs + (action.on ? 1 : -1)) };
    case 'message':
      return { ...state, message: action.text };
    case 'groups':
      return { ...state, groups: action.groups };
    case 'vehicleSearch':
      return { ...state, vehicleSearch: action.text };
    case 'toggle':
      return { ...state, message: '', selection: togglePrintOption(state.selection, action.key, action.value) };
    case 'clear':
      return { ...state, message: '', selection: clearPrintOptions(state.selection, action.key) };
    case 'flag':
      return { ...state, message: '', selection: setPrintFlag(state.selection, action.key, action.value) };
    default:
      throw new Error(`unknown print dialog action ${action.type}`);
  }
}

/** The print dialog. Its state lives in the page's root, so its ticks survive
 *  closing it; opening it reloads the vehicles, the makes and the print groups. */
export function usePrintDialog({ deps, lists }) {
  const [state, dispatch] = useReducer(printDialogReducer, INITIAL_PRINT_DIALOG);
  const { bridge } = deps;
  const { allVehicles, vehicleList, makeList, groupList, setAllVehicles, setMakeList } = lists;

  useEffect(() => {
    if (!state.open) return undefined;
    const onKey = (e) => {
      if (e.key === 'Escape') dispatch({ type: 'close' });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [state.open]);

  const setBusy = useCallback((on) => dispatch({ type: 'busy', on }), []);
  const showMessage = useCallback((text) => dispatch({ type: 'message', text }), []);

  const openDialog = useCallback(async () => {
    dispatch({ type: 'open' });
    setBusy(true);
    const loaded = await loadPrintLists({ bridge });
    if (loaded.message) showMessage(loaded.message);
    else {
      setAllVehicles(loaded.vehicles);
      setMakeList(loaded.makes);
      dispatch({ type: 'groups', groups: loaded.groups });
    }
    setBusy(false);
  }, [bridge, setBusy, setAllVehicles, setMakeList, showMessage]);

  const options = useMemo(
    () =>
      printOptionLists({
        allVehicles,
        filterVehicles: vehicleList,
        makes: makeList,
        printGroups: state.groups,
        brandGroups: groupList,
        search: state.vehicleSearch,
        selection: state.selection,
      }),
    [allVehicles, vehicleList, makeList, state.groups, groupList, state.vehicleSearch, state.selection],
  );

  const generate = useCallback(
    (generator) =>
      generator({
        selection: state.selection,
        report: showMessage,
        setBusy,
        deps: {
          bridge,
          saveDialog: deps.shell.saveDialog,
          fetch: deps.fetch,
          website: printedAddress(deps.settings.WEBSITE_URL),
        },
      }),
    [state.selection, showMessage, setBusy, bridge, deps],
  );

  return {
    open: state.open,
    busy: state.runs > 0,
    message: state.message,
    groups: state.groups,
    vehicleSearch: state.vehicleSearch,
    selection: state.selection,
    options,
    openDialog,
    close: useCallback(() => dispatch({ type: 'close' }), []),
    setVehicleSearch: useCallback((text) => dispatch({ type: 'vehicleSearch', text }), []),
    toggle: useCallback((key, value) => dispatch({ type: 'toggle', key, value }), []),
    clear: useCallback((key) => dispatch({ type: 'clear', key }), []),
    flag: useCallback((key, value) => dispatch({ type: 'flag', key, value }), []),
    generateExcel: useCallback(() => generate(generatePrintExcel), [generate]),
    generatePdf: useCallback(() => generate(generatePrintPdf), [generate]),
  };
}
