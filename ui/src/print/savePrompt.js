import { CANCELLED_TEXT, SUGGESTED_FILE_NAME } from './runTexts.js';

/** Asks where a run saves its `label` file (`extension`), offering the suggested
 *  name. A cancelled dialog is reported and answers no path. */
export async function askSavePath({ saveDialog, report, label, extension }) {
  const path = await saveDialog({
    defaultPath: `${SUGGESTED_FILE_NAME}.${extension}`,
    filters: [{ name: label, extensions: [extension] }],
  });
  if (!path) report(CANCELLED_TEXT);
  return path;
}
