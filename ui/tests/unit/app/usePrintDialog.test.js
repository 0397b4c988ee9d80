import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { INITIAL_PRINT_DIALOG, printDialogReducer, usePrintDialog } from '../../../src/app/usePrintDialog.js';
import { fail, fakeBackend } from '../testing/fakes.js';
import { renderHook } from '../testing/renderHook.jsx';

const run = (...actions) => actions.reduce(printDialogReducer, INITIAL_PRINT_DIALOG);

describe('printDialogReducer', () => {
  it('keeps the selection across closing and reopening; opening clears the message', () => {
    const s = run(
      { type: 'toggle', key: 'makes', value: 'VW' },
      { type: 'message', text: 'x' },
      { type: 'close' },
      { type: 'open' },
    );
    expect(s).toMatchObject({ open: true, message: '', selection: { makes: ['VW'] } });
  });

  it.each([
    ['a toggle', { type: 'toggle', key: 'groups', value: 'FREIO' }],
    ['a clear', { type: 'clear', key: 'groups' }],
    ['a flag', { type: 'flag', key: 'launchOnly', value: true }],
  ])('%s of the selection clears the message', (_n, action) => {
    expect(run({ type: 'message', text: 'Geracao cancelada.' }, action).message).toBe('');
  });

  it('a change of lines drops the ticked vehicles', () => {
    const s = run({ type: 'toggle', key: 'vehicles', value: 'GOL' }, { type: 'toggle', key: 'lines', value: 'LEVE' });
    expect(s.selection).toMatchObject({ lines: ['LEVE'], vehicles: [] });
  });

  it('counts overlapping runs and never goes below idle', () => {
    const busy = run({ type: 'busy', on: true }, { type: 'busy', on: true }, { type: 'busy', on: false });
    expect(busy.runs).toBe(1);
    expect(run({ type: 'busy', on: false }).runs).toBe(0);
  });

  it('refuses an unknown action', () => {
    expect(() => run({ type: 'print' })).toThrow('unknown print dialog action print');
  });
});

describe('opening the dialog', () => {
  function mount(answers) {
    const backend = fakeBackend(answers);
    const lists = {
      allVehicles: [],
      vehicleList: [],
      makeList: [],
      groupList: [],
      setAllVehicles: vi.fn(),
      setMakeList: vi.fn(),
    };
    const deps = {
      bridge: backend.bridge,
      shell: { saveDialog: vi.fn() },
      fetch: vi.fn(),
      settings: { WEBSITE_URL: '' },
    };
    return { h: renderHook(usePrintDialog, { deps, lists }), lists };
  }
  async function open(h) {
    let loading;
    act(() => {
      loading = h.current().openDialog();
    });
    const busyWhileLoading = h.current().busy;
    await act(() => loading);
    return busyWhileLoading;
  }

  it('is busy until the lists arrive, then hands them on', async () => {
    const { h, lists } = mount({
      get_vehicles_cmd: [{ id: 1, name: 'GOL' }],
      get_makes_cmd: null,
      get_groups_cmd: ['FREIO', '', 'MOTOR'],
    });
    expect(await open(h)).toBe(true);
    expect(h.current()).toMatchObject({ open: true, busy: false, message: '', groups: ['FREIO', 'MOTOR'] });
    expect(lists.setAllVehicles).toHaveBeenCalledWith([{ id: 1, name: 'GOL' }]);
    expect(lists.setMakeList).toHaveBeenCalledWith([]);
    h.unmount();
  });

  it('changes no list when one of the calls fails, and says why', async () => {
    const { h, lists } = mount({ get_vehicles_cmd: [{ id: 1 }], get_groups_cmd: fail('banco ocupado') });
    expect(await open(h)).toBe(true);
    expect(h.current()).toMatchObject({ busy: false, message: 'Falha ao carregar filtros: banco ocupado', groups: [] });
    expect(lists.setAllVehicles).not.toHaveBeenCalled();
    expect(lists.setMakeList).not.toHaveBeenCalled();
    h.unmount();
  });
});
