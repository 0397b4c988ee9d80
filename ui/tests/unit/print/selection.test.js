import { describe, expect, it } from 'vitest';
import {
  INITIAL_SELECTION,
  clearPrintOptions,
  distinctOptions,
  lineLabel,
  printOptionLists,
  printParams,
  printVehicleOptions,
  setPrintFlag,
  togglePrintOption,
} from '../../../src/print/selection.js';

const labels = (options) => options.map((o) => o.label);

describe('print selection', () => {
  it('turns the selection into the params of both print commands', () => {
    const s = {
      lines: ['LINHA LEVE'],
      groups: ['FREIO', 'MOTOR'],
      makes: [],
      vehicles: ['GOL'],
      launchOnly: true,
      favoritesOnly: false,
    };
    expect(printParams(s)).toEqual({
      lines: ['LINHA LEVE'],
      groups: ['FREIO', 'MOTOR'],
      makes: [],
      vehicles: ['GOL'],
      launch_only: true,
      favorites_only: false,
      limit: 5000,
    });
    expect(printParams(INITIAL_SELECTION)).toMatchObject({ lines: [], launch_only: false, limit: 5000 });
  });

  it('ticks in order, unticks, and drops the vehicle ticks when the lines change', () => {
    let s = { ...INITIAL_SELECTION, vehicles: ['GOL'] };
    s = togglePrintOption(s, 'groups', 'B');
    s = togglePrintOption(s, 'groups', 'A');
    expect(s.groups).toEqual(['B', 'A']);
    expect(s.vehicles).toEqual(['GOL']);
    expect(togglePrintOption(s, 'groups', 'B').groups).toEqual(['A']);

    expect(togglePrintOption(s, 'lines', 'LEVE')).toMatchObject({ lines: ['LEVE'], vehicles: [] });
    const ticked = { ...s, lines: ['LEVE'], vehicles: ['UNO'] };
    expect(clearPrintOptions(ticked, 'lines')).toMatchObject({ lines: [], vehicles: [], groups: ['B', 'A'] });
    expect(clearPrintOptions(ticked, 'groups')).toMatchObject({ groups: [], vehicles: ['UNO'] });

    expect(setPrintFlag(s, 'launchOnly', true).launchOnly).toBe(true);
    expect(setPrintFlag(s, 'favoritesOnly', true).favoritesOnly).toBe(true);
    expect(setPrintFlag(s, 'groups', true)).toBe(s);
  });

  it('gives distinct trimmed options sorted for pt-BR, digits by value, case and accents ignored', () => {
    // Duplicates are found by upper case only, so an accent makes another option.
    const options = distinctOptions([
      ' item 10 ',
      'Item 2',
      'ITEM 10',
      '',
      null,
      '  ',
      'Óleo',
      'oleo',
      'ábaco',
      'Zeta',
      'abacate',
      3,
    ]);
    expect(options.map((o) => o.value)).toEqual(['3', 'abacate', 'ábaco', 'Item 2', 'item 10', 'Óleo', 'oleo', 'Zeta']);
    expect(distinctOptions(['x'], (t) => `<${t}>`)).toEqual([{ value: 'x', label: '<x>' }]);
  });

  it.each([
    ['LINHA LEVE', 'LEVE'],
    ['  linha   pesada ', 'PESADA'],
    ['Linha', 'LINHA'],
    ['LINHALEVE', 'LINHALEVE'],
    ['leve', 'LEVE'],
  ])('shows the line %j as %j', (text, label) => {
    expect(lineLabel(text)).toBe(label);
  });

  it('keeps the stored category as the value of a line and merges case variants', () => {
    const vehicles = [
      { name: 'A', category: 'Leve' },
      { name: 'B', category: 'LEVE' },
      { name: 'C', category: 'LINHA LEVE' },
      { name: 'D', category: null },
    ];
    expect(printOptionLists({ allVehicles: vehicles, selection: INITIAL_SELECTION }).lines).toEqual([
      { value: 'Leve', label: 'LEVE' },
      { value: 'LINHA LEVE', label: 'LEVE' },
    ]);
  });

  const fleet = [
    { name: 'GOL 1.0/1.6', category: 'LEVE' },
    { name: 'gol G5', category: 'leve ' },
    { name: 'GOLF 2.0', category: 'LEVE' },
    { name: 'UNO/MILLE', category: 'LEVE' },
    { name: 'CARGO 1722', category: 'PESADA' },
    { name: 'Palio 1.0', category: null },
    { name: '   ', category: 'LEVE' },
    { name: 'Kombi 10', category: 'LEVE' },
    { name: 'Kombi 9', category: 'LEVE' },
  ];

  it.each([
    ['no search, no lines', '', [], ['CARGO', 'GOL', 'GOLF', 'Kombi', 'Palio', 'UNO']],
    ['search matches inside the model word', ' gol ', [], ['GOL', 'GOLF']],
    ['search never matches past the first word', '1.0', [], []],
    ['lines trimmed, case ignored', '', [' leve'], ['GOL', 'GOLF', 'Kombi', 'UNO']],
    ['a vehicle without category is outside every line', '', ['PESADA', ''], ['CARGO']],
  ])('vehicle options: %s', (_, search, lines, expected) => {
    expect(labels(printVehicleOptions(fleet, search, lines))).toEqual(expected);
  });

  it('falls back to the filter bar vehicles and the brand groups when the print lists are empty', () => {
    const lists = printOptionLists({
      allVehicles: [],
      filterVehicles: [{ name: 'UNO 1.0', category: 'LEVE' }],
      makes: ['VW', 'fiat', 'Fiat'],
      printGroups: [],
      brandGroups: ['MOTOR', 'FREIO'],
      search: '',
      selection: INITIAL_SELECTION,
    });
    expect(labels(lists.vehicles)).toEqual(['UNO']);
    expect(labels(lists.groups)).toEqual(['FREIO', 'MOTOR']);
    expect(labels(lists.makes)).toEqual(['fiat', 'VW']);
    expect(labels(printOptionLists({ printGroups: ['X'], brandGroups: ['Y'] }).groups)).toEqual(['X']);
  });
});
