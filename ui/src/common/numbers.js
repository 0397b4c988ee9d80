/** null for null, undefined or ""; else the number of the value, null when it
 *  does not read as one. */
export function toNumberOrNull(value) {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isNaN(n) ? null : n;
}
