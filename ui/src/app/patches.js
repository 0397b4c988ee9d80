/** Applies a patch of named values (what the page's logic functions give)
 *  through the setters of the same names. A name without a setter is a slip
 *  of the caller, so it throws rather than being dropped. */
export function applyPatch(setters, patch) {
  for (const [name, value] of Object.entries(patch ?? {})) {
    const set = setters[name];
    if (!set) throw new Error(`no setter for ${name}`);
    set(value);
  }
}
