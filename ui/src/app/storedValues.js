// Values read back from the web view's local storage.

export function settingOrDefault(value, fallback = '') {
  const text = value == null ? '' : String(value).trim();
  if (!text || /^(null|undefined)$/i.test(text)) return fallback;
  return text;
}

export function parseStoredHeaderLogos(text) {
  if (!text) return [];
  try {
    const value = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter((v) => typeof v === 'string' && v.trim() !== '').map((v) => v.trim());
  } catch {
    return [];
  }
}
