// The settings menu, the privacy dialog and the links handed to the opener.
import * as settings from '../../../src/app/settings.js';
import { test } from '../harness.mjs';
import { check, equal, openReady, texts, waitFor } from '../page.mjs';

test('settings menu and privacy dialog', async ({ page, url, opened, context }) => {
  await openReady(page, url);
  const links = await page.$$eval('.social-links a', (l) =>
    l.map((a) => [a.getAttribute('aria-label'), a.getAttribute('href'), a.getAttribute('target')]),
  );
  equal(
    links.map((l) => l[0]),
    ['Instagram', 'YouTube', 'WhatsApp', 'Email'],
    'social links',
  );
  check(
    links[2][1].endsWith('&text=Ol%C3%A1%21+Gostaria+de+mais+informa%C3%A7%C3%B5es.&type=phone_number&app_absent=0'),
    `chat link ${links[2][1]}`,
  );
  check(links[3][1].startsWith('mailto:') && links[3][2] === null, 'e-mail link without target');
  await page.click('button.settings-button');
  await page.waitForSelector('.settings-menu');
  equal(await texts(page, '.settings-menu button'), ['Política de Privacidade'], 'menu entries');
  await page.click('button.settings-button');
  await page.waitForSelector('.settings-menu', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('.appbar h1');
  await page.waitForSelector('.settings-menu', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('button.print-open-button');
  await page.waitForSelector('.settings-menu', { state: 'detached' });
  // The print dialog opened over the page; Escape closes it.
  await page.waitForSelector('.print-modal');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.print-modal', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('.settings-menu button');
  await page.waitForSelector('.config-backdrop');
  check((await page.$('.settings-menu')) === null, 'menu closed when the dialog opened');
  equal(await page.textContent('.config-header h3'), 'Política de Privacidade / LGPD', 'dialog title');
  equal(
    await texts(page, '.privacy-body p'),
    [
      'Para continuar utilizando esse Catálogo é necessário concordar com a Política de Privacidade.',
      'Informamos que coletamos dados ref. à utilização do catálogo para fins estatísticos e melhoria desse produto.',
      'Para saber mais, verifique a nossa Política de Privacidade.',
    ],
    'privacy paragraphs',
  );
  await page.click('.privacy-body p >> nth=0');
  check((await page.$('.config-backdrop')) !== null, 'a click inside keeps the dialog');
  await page.click('.config-backdrop', { position: { x: 4, y: 4 } });
  await page.waitForSelector('.config-backdrop', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('.settings-menu button');
  await page.keyboard.press('Escape');
  check((await page.$('.config-backdrop')) !== null, 'Escape does not close the privacy dialog');
  await page.click('.privacy-link');
  await page.click('.config-close');
  await page.waitForSelector('.config-backdrop', { state: 'detached' });
  await page.click('.social-links a[aria-label="Instagram"]');
  await waitFor(async () => (await opened()).length >= 2, 'two addresses handed to the opener');
  equal(
    (await opened()).filter((o) => o.action === 'open').map((o) => o.target),
    [settings.PRIVACY_URL, settings.INSTAGRAM_URL],
    'opened addresses',
  );
  equal(context.pages().length, 1, 'pages open');
});
