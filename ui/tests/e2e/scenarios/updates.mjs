// The update banner: from the release host, from the updater, and when none is shown.
import os from 'node:os';
import { test } from '../harness.mjs';
import { check, equal, openReady, waitFor } from '../page.mjs';
import { manifestServer, minisignKey } from '../servers.mjs';

test('update banner from the latest release opens the installer address, and closes with Fechar', async ({
  page,
  url,
  opened,
  release,
}) => {
  release.set(200, {
    tag_name: ' v1.5.21 ',
    html_url: 'https://forja.tamvik-pecas.example/tamvik/catalogo/releases/tag/v1.5.21',
    assets: [
      {
        name: 'latest.json',
        browser_download_url:
          'https://forja.tamvik-pecas.example/tamvik/catalogo/releases/download/v1.5.21/latest.json',
      },
      {
        name: 'catalogo_1.5.21_amd64.AppImage',
        browser_download_url:
          'https://forja.tamvik-pecas.example/tamvik/catalogo/releases/download/v1.5.21/catalogo_1.5.21_amd64.AppImage',
      },
    ],
  });
  await openReady(page, url);
  await page.waitForSelector('.update-banner');
  equal(await page.textContent('.update-banner span'), 'Nova versão disponível: 1.5.21 (atual 1.5.20)', 'banner text');
  equal(await page.textContent('.update-banner .launch-button'), 'Baixar atualizacao', 'banner button');
  await page.click('.update-banner .launch-button');
  await waitFor(async () => (await opened()).length > 0, 'the download address handed to the opener');
  equal(
    (await opened()).filter((o) => o.action === 'open').map((o) => o.target),
    ['https://forja.tamvik-pecas.example/tamvik/catalogo/releases/download/v1.5.21/catalogo_1.5.21_amd64.AppImage'],
    'opened',
  );
  await page.click('.update-banner .ghost');
  await page.waitForSelector('.update-banner', { state: 'detached' });
});

test("the app bar's control group and the banner's button carry their own inline styles", async ({
  page,
  url,
  release,
}) => {
  release.set(200, { tag_name: 'v1.5.21', assets: [] });
  await openReady(page, url);
  await page.waitForSelector('.update-banner');
  const styles = await page.evaluate(() => {
    const group = document.querySelector('.appbar > * > .social-block').parentElement;
    const button = document.querySelector('.update-banner .launch-button');
    const shown = getComputedStyle(group);
    return {
      group: [group.style.display, group.style.alignItems, group.style.gap],
      groupShown: [shown.display, shown.alignItems, shown.gap],
      groupHoldsBanner: group.firstElementChild.className,
      button: button.style.padding,
      buttonShown: getComputedStyle(button).padding,
    };
  });
  equal(styles.group, ['flex', 'center', '16px'], "the control group's own style");
  // Nothing in the style sheet lays the group out: what shows is its inline style, let through by the policy.
  equal(styles.groupShown, ['flex', 'center', '16px'], "the control group's computed style");
  equal(styles.groupHoldsBanner, 'update-banner', 'the banner first in the control group');
  equal(styles.button, '6px 10px', "the banner button's own padding");
  equal(styles.buttonShown, '6px 10px', "the banner button's computed padding");
});

test(
  'an update from the updater installs in place; the refused restart is reported',
  async ({ page, url, opened }) => {
    await openReady(page, url);
    await page.waitForSelector('.update-banner');
    equal(await page.textContent('.update-banner span'), 'Nova versão disponível: 1.6.0 (atual 1.5.20)', 'banner text');
    equal(await page.textContent('.update-banner .launch-button'), 'Atualizar agora', 'banner button');
    await page.click('.update-banner .launch-button');
    await page.waitForFunction(
      () => (document.querySelector('main').dataset.updateStatus ?? '').startsWith('Falha ao atualizar: '),
      null,
      { timeout: 20000 },
    );
    equal(
      await page.$eval('main', (m) => m.dataset.updateStatus),
      'Falha ao atualizar: Command plugin:process|restart not allowed by ACL',
      'status after install',
    );
    const records = await opened();
    check(JSON.stringify(records).includes('install update'), `install recorded: ${JSON.stringify(records)}`);
  },
  {
    hostArgs: async (onClose) => {
      const key = minisignKey();
      const pkg = Buffer.from('update package bytes');
      const arch = { x64: 'x86_64', arm64: 'aarch64' }[os.arch()] ?? os.arch();
      const server = await manifestServer({});
      onClose(() => server.close());
      server.files['/update.bin'] = pkg;
      server.files['/latest.json'] = JSON.stringify({
        version: '1.6.0',
        notes: 'teste',
        pub_date: '2026-01-01T00:00:00Z',
        platforms: {
          [`linux-${arch}`]: {
            url: `${server.base}/update.bin`,
            signature: Buffer.from(key.sign(pkg)).toString('base64'),
          },
        },
      });
      return ['--update-feed', `${server.base}/latest.json`, '--update-pubkey', key.pubkey];
    },
  },
);

for (const [what, status, body] of [
  ['an older release', 200, { tag_name: 'v1.5.3', assets: [] }],
  ['a refused release request', 403, { message: 'rate limited' }],
]) {
  test(
    `no update banner for ${what}`,
    async ({ page, url, release }) => {
      release.set(status, body);
      const hits = release.hits();
      await openReady(page, url);
      for (let i = 0; i < 50 && release.hits() === hits; i++) await page.waitForTimeout(100);
      check(release.hits() > hits, 'release host asked');
      await page.waitForTimeout(300);
      check((await page.$('.update-banner')) === null, 'banner shown');
    },
    { allowConsole: /status of 403/ },
  );
}
