// The texts the print dialog's runs report, and the file name its save dialog offers.
export const NO_PRODUCTS_TEXT = 'Nenhum produto encontrado para os filtros selecionados.';
export const CANCELLED_TEXT = 'Geracao cancelada.';
// The name the save dialog offers, before the extension.
export const SUGGESTED_FILE_NAME = 'catalogo_tamvik';
