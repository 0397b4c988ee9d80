/** The text of a failure as the page shows it: command rejections are plain
 *  strings, other failures carry a message. */
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string' && err.message) return err.message;
  return String(err);
}
