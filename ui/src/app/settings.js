// Addresses of the publisher, fixed when the page is built.
export const DEFAULT_MANIFEST_URL = 'https://catalogo.arquivos.tamvik-cdn.example/manifest.json';
export const RELEASE_API_URL = 'https://api.forja.tamvik-pecas.example/repos/tamvik/catalogo/releases/latest';
export const RELEASE_PAGE_URL = 'https://forja.tamvik-pecas.example/tamvik/catalogo/releases/latest';
export const WEBSITE_URL = 'https://www.tamvik-pecas.example/';
export const INSTAGRAM_URL = 'https://www.instagram.com/tamvik/';
export const YOUTUBE_URL = 'https://www.youtube.com/@tamvik';
export const CHAT_URL = 'https://api.whatsapp.com/send';
export const CHAT_PHONE = '5511940000000';
export const CONTACT_EMAIL = 'contato@tamvik-pecas.example';
export const PRIVACY_URL = 'https://www.tamvik-pecas.example/politica-de-privacidade';

export const CHAT_GREETING = 'Olá! Gostaria de mais informações.';

export function chatLink(base = CHAT_URL, phone = CHAT_PHONE) {
  const q = new URLSearchParams([
    ['phone', phone],
    ['text', CHAT_GREETING],
    ['type', 'phone_number'],
    ['app_absent', '0'],
  ]);
  return `${base}?${q.toString()}`;
}
