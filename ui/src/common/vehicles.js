/** The first word of a vehicle's name ("GOL 1.0 2010/2014" -> "GOL"): the
 *  filter bar and the print dialog both group vehicles by it. */
export function firstVehicleToken(name) {
  const text = name == null ? '' : String(name);
  const piece = text
    .split(/[/\s]+/)
    .map((p) => p.trim())
    .find((p) => p !== '');
  return piece ?? text;
}
