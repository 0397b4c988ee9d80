import { describe, expect, it } from 'vitest';
import { INITIAL_PRINT_DIALOG, printDialogReducer } from '../../src/app/usePrintDialog.js';

const run = (...actions) => actions.reduce(printDialogReducer, INITIAL_PRINT_DIALOG);

describe('printDialogReducer', () => {
  it('keeps the selection across closing and reopening; opening clears the message', () => {
    const s = run({ type: 'toggle', key: 'makes', value: 'VW' }, { type: 'message', text: 'x' }, { type: 'close' }, { type: 'open' });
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
