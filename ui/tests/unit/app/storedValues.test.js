import { describe, expect, it } from 'vitest';
import { parseStoredHeaderLogos, settingOrDefault } from '../../../src/app/storedValues.js';

describe('settingOrDefault and parseStoredHeaderLogos', () => {
  it.each([
    [' /images/a.png ', 'd', '/images/a.png'],
    ['NULL', 'd', 'd'],
    ['Undefined', 'd', 'd'],
    ['   ', 'd', 'd'],
    [null, undefined, ''],
  ])('settingOrDefault(%j, %j)', (v, f, expected) => {
    expect(settingOrDefault(v, f)).toBe(expected);
  });

  it.each([
    [null, []],
    ['', []],
    ['not json', []],
    ['{"a":1}', []],
    ['[" a.png ", "", "  ", 5, null, "b.png"]', ['a.png', 'b.png']],
  ])('parseStoredHeaderLogos(%j)', (text, expected) => {
    expect(parseStoredHeaderLogos(text)).toEqual(expected);
  });
});
