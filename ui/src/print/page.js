// The printed page: A4 in points (1/72 inch), measured from the bottom-left
// corner as PDF does. Layout and drawing both take their geometry from here.

export const PT_PER_MM = 2.8346456693;
export const mmToPt = (mm) => mm * PT_PER_MM;

export const PAGE_WIDTH = 595.28;
export const PAGE_HEIGHT = 841.89;
export const PAGE_SIZE = Object.freeze([PAGE_WIDTH, PAGE_HEIGHT]);
export const PAGE_HEIGHT_MM = PAGE_HEIGHT / PT_PER_MM;

// The cover and the art page come first; the index is numbered from here.
export const FIRST_INDEX_PAGE = 3;
// The "INDICE:" heading's baseline, in millimetres below the top edge.
export const INDEX_HEADING_MM_FROM_TOP = 55;

// Grid and frame texts keep this distance from the left and right edges.
export const SIDE_MARGIN = mmToPt(10);

// Card grid of a product page: two columns, three rows.
const GRID_COLUMNS = 2;
const GRID_ROWS = 3;
const GRID = { gap: mmToPt(3), top: PAGE_HEIGHT - mmToPt(31), bottom: mmToPt(23) };
export const CARDS_PER_PAGE = GRID_COLUMNS * GRID_ROWS;
export const CARD_WIDTH = (PAGE_WIDTH - 2 * SIDE_MARGIN - (GRID_COLUMNS - 1) * GRID.gap) / GRID_COLUMNS;
export const CARD_HEIGHT = (GRID.top - GRID.bottom - (GRID_ROWS - 1) * GRID.gap) / GRID_ROWS;

/** The bottom-left corner of card `q` of a page, filled row by row. */
export function cardPosition(q) {
  const col = q % GRID_COLUMNS;
  const row = Math.floor(q / GRID_COLUMNS);
  return {
    x: SIDE_MARGIN + col * (CARD_WIDTH + GRID.gap),
    y: GRID.top - (row + 1) * CARD_HEIGHT - row * GRID.gap,
  };
}
